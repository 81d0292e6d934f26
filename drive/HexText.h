// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Two lowercase hex digits a byte, nothing between them.
std::string HexText(const std::uint8_t* bytes, std::size_t count);

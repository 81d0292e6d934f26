// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// Bytes as lower-case hex digits, two a byte, the way the emulator reads and writes them.
std::string HexOf(std::string_view bytes);
// The two digits of one byte: the low eight bits of value.
std::string HexByte(unsigned value);

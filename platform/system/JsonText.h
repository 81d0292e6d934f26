// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// Texts from firmware headers and drives are 8-bit bytes in no known encoding. In JSON each byte
// becomes the character of the same number (Latin-1), so the output is always valid UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);

// A checksum as 8 lowercase hex digits.
std::string ChecksumHex(std::uint32_t checksum);

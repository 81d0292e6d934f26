// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Texts from firmware headers and drives are 8-bit bytes in no known encoding. In JSON each byte
// becomes the character of the same number (Latin-1), so the output is always valid UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);
// The bytes back from such a text. A character beyond U+00FF, which Latin1ToUtf8 never makes,
// keeps its UTF-8 bytes.
std::string Utf8ToLatin1(std::string_view text);

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsWellFormedUtf8(std::string_view text);

// Bytes that must come back exactly (a path that is not UTF-8) as two lowercase hex digits
// each, and back (nothing for text that is not such digits).
std::string BytesToHex(std::string_view bytes);
std::optional<std::string> HexToBytes(std::string_view hex);

// A checksum as 8 lowercase hex digits.
std::string ChecksumHex(std::uint32_t checksum);

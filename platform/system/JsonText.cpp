// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/JsonText.h"

#include <cstdio>

#include "platform/system/Utf8.h"

namespace {

// Gives -1 for anything outside 0-9 and a-f, capitals included, which HexToBytes takes as a
// refusal.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // Bytes from 0x80 up take two: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            // The lead is thus 0xC2 or 0xC3, the two that Utf8ToLatin1 looks for.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::string Utf8ToLatin1(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The length check also keeps text[at + 1] in range: a lead cut off at the end is copied
        // as it is. C3 A9 gives 0xC0 | 0x29 = 0xE9.
        if ((lead == 0xC2 || lead == 0xC3) && Utf8CharacterAt(text, at).length == 2) {
            bytes += static_cast<char>(((lead & 0x03) << 6) |
                                       (static_cast<unsigned char>(text[at + 1]) & 0x3F));
            at += 2;
        } else {
            bytes += text[at];
            ++at;
        }
    }
    return bytes;
}

bool IsWellFormedUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8CharacterAt(text, at).length;
        // Without this return a length of 0 would leave at unmoved and the loop endless.
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string BytesToHex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Unsigned first: a negative char would index outside Digits.
        const auto byte = static_cast<unsigned char>(c);
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0x0F];
    }
    return hex;
}

std::optional<std::string> HexToBytes(std::string_view hex) {
    // An odd count cannot be whole bytes; empty text passes and gives empty bytes, not nullopt.
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const int high = HexDigit(hex[at]);
        const int low = HexDigit(hex[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>((high << 4) | low);
    }
    return bytes;
}

std::string ChecksumHex(std::uint32_t checksum) {
    // Eight digits and the terminating null; 0x1a2b becomes "00001a2b".
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(checksum));
    return digits;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A UTF-8 character: its length in bytes, 0 when the bytes there are not a well-formed one
// (overlong forms, surrogates and points past U+10FFFF included), and its code point.
struct Utf8Character {
    std::size_t length = 0;
    std::uint32_t point = 0;
};

// The character that starts at text[at], where at < text.size().
inline Utf8Character Utf8CharacterAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {1, lead};
    }
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return {};
    }
    if (text.size() - at < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        point = (point << 6) | (next & 0x3F);
    }
    const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool wellFormed =
        point >= shortest[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    return wellFormed ? Utf8Character{length, point} : Utf8Character{};
}

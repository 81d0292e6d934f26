// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/TerminalText.h"

#include <cstdint>

#include "platform/system/Utf8.h"

namespace {

void Escape(std::string& text, unsigned char byte) {
    static constexpr char Hex[] = "0123456789abcdef";
    text += "\\x";
    text += Hex[byte >> 4];
    text += Hex[byte & 0x0F];
}

// Appends byte as itself when it is printable ASCII; false for any other byte.
bool AppendAscii(std::string& text, unsigned char byte) {
    if (byte == '\\') {
        text += "\\\\";
        return true;
    }
    if (byte >= 0x20 && byte <= 0x7E) {
        text += static_cast<char>(byte);
        return true;
    }
    return false;
}

// The length of the well-formed UTF-8 character of a code point from U+00A0 on that starts at
// text[at], or 0 when there is none there.
std::size_t PrintableUtf8Length(std::string_view text, std::size_t at) {
    const Utf8Character character = Utf8CharacterAt(text, at);
    return character.point >= 0xA0 ? character.length : 0;
}

}  // namespace

std::string TerminalText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!AppendAscii(text, byte)) {
            Escape(text, byte);
        }
    }
    return text;
}

std::string TerminalUtf8Text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (AppendAscii(text, byte)) {
            ++at;
        } else if (const std::size_t length = PrintableUtf8Length(bytes, at)) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            Escape(text, byte);
            ++at;
        }
    }
    return text;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalText.h"

#include <cstdio>

// Escapes bytes one at a time into printable ASCII, so the result can be longer than the input.
std::string TerminalText(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            text += c;
        } else if (byte == '\\') {
            // Doubled, so that a literal \x1b in the input can't be mistaken for an escaped byte.
            text += "\\\\";
        } else {
            // Backslash, x, two digits and the closing zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

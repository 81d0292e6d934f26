// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/HexText.h"

// Writes the high half of each byte first, so 0x3A gives "3a"; a count of zero reads nothing and
// gives an empty text.
std::string HexText(const std::uint8_t* bytes, std::size_t count) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Hex.h"

// Turns bytes into hex text, reading each as unsigned: 0xFA splits into 15 and 10, never into a
// negative index.
std::string HexOf(std::string_view bytes) {
    static constexpr std::string_view Digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += Digits[c >> 4];
        hex += Digits[c & 15];
    }
    return hex;
}

std::string HexByte(unsigned value) {
    return HexOf(std::string(1, static_cast<char>(value & 0xFFU)));
}

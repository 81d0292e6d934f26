// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/LineFields.h"

// Reads two hex digits per byte, so "0a1F" gives 10 and 31; an odd length or any other character
// refuses the whole text, and an empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> BytesFromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        std::uint8_t byte = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        if (error != std::errc() || end != hex.data() + i + 2) {
            return std::nullopt;
        }
        bytes.push_back(byte);
    }
    return bytes;
}

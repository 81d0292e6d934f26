// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/HexText.h"

// The fields the window and the flasher pass each other as text: on the flasher's command line
// and on its report pipe. Each side reads back exactly what the other wrote.

// Decimal digits only: no sign, no blank, no base prefix, and nothing that overflows T.
template <typename T>
std::optional<T> DecimalNumber(std::string_view text) {
    T value{};
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Bytes go out as HexText (drive/HexText.h) writes them.
// The bytes of an even number of hex digits, or nothing when the text is not that.
std::optional<std::vector<std::uint8_t>> BytesFromHex(std::string_view hex);

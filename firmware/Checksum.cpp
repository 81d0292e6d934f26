// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/Checksum.h"

namespace {
constexpr std::uint16_t SwapBytes(std::uint16_t v) {
    return static_cast<std::uint16_t>((v << 8) | (v >> 8));
}
}  // namespace

std::uint32_t ImageChecksumOf(const std::uint8_t* bytes, std::size_t size) {
    std::uint16_t byteSum = 0;
    std::uint16_t rotatedSum = 0;
    // Unrolled: with one byte a turn, the loop's own steps rather than the sums set the pace on
    // some processors, depending on where the code happens to lie.
#pragma GCC unroll 8
    for (std::size_t i = 0; i < size; ++i) {
        byteSum = static_cast<std::uint16_t>(byteSum + bytes[i]);
        rotatedSum = static_cast<std::uint16_t>(RotateRight16(rotatedSum) + bytes[i]);
    }
    return (static_cast<std::uint32_t>(SwapBytes(byteSum)) << 16) | SwapBytes(rotatedSum);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// (value >> 1) with the old bit 0 moved into bit 15.
constexpr std::uint16_t RotateRight16(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 1) | ((value & 1U) << 15));
}

// The image checksum of a byte range: the byte sum and the BSD rotate-and-add sum, each with its
// two bytes exchanged, the byte sum in the upper half.
std::uint32_t ImageChecksumOf(const std::uint8_t* bytes, std::size_t size);

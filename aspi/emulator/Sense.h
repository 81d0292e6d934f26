// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace emulator {

// Sense key, additional sense code and qualifier, as a drive reports a failed command.
struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    friend bool operator==(const Sense&, const Sense&) = default;
};

constexpr Sense InvalidOpcode{0x05, 0x20, 0x00};
constexpr Sense InvalidFieldInCdb{0x05, 0x24, 0x00};
constexpr Sense InvalidFieldInParameterList{0x05, 0x26, 0x00};
constexpr Sense WriteError{0x03, 0x0C, 0x00};
constexpr Sense InternalTargetFailure{0x04, 0x44, 0x00};
// Unit attention: power on, reset or bus device reset occurred.
constexpr Sense ResetOccurred{0x06, 0x29, 0x00};

// Fixed-format sense data: response code 0x70, key in byte 2, additional length 10 in byte 7,
// ASC in byte 12, ASCQ in byte 13.
constexpr std::size_t FixedSenseLength = 18;
constexpr std::array<std::uint8_t, FixedSenseLength> FixedFormatSense(Sense sense) {
    std::array<std::uint8_t, FixedSenseLength> bytes{};
    bytes[0] = 0x70;
    bytes[2] = sense.key;
    bytes[7] = FixedSenseLength - 8;
    bytes[12] = sense.asc;
    bytes[13] = sense.ascq;
    return bytes;
}

}  // namespace emulator

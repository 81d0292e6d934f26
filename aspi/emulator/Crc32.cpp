// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/Crc32.h"

#include <array>

namespace emulator {

namespace {
// Works out at compile time what eight single-bit steps do to each byte value, so that the
// checksum takes its input a byte at a time.
constexpr std::array<std::uint32_t, 256> Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CrcTable = Table();
}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t c = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < count; ++i) {
        // The entry carries the effect of the low byte, which the shift drops.
        c = CrcTable[(c ^ bytes[i]) & 0xFFU] ^ (c >> 8);
    }
    // A count of 0 gives 0, and bytes is then never read.
    return c ^ 0xFFFFFFFFU;
}

}  // namespace emulator

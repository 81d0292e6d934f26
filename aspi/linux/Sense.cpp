// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/Sense.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace aspilinux {

namespace {
constexpr std::uint8_t FixedCurrent = 0x70;
constexpr std::uint8_t FixedDeferred = 0x71;
constexpr std::uint8_t DescriptorCurrent = 0x72;
constexpr std::uint8_t DescriptorDeferred = 0x73;
// Bytes after byte 7 in the fixed format that our rewrite fills: up to ASCQ and the FRU code.
constexpr std::uint8_t FixedAdditionalLength = 10;
}  // namespace

void WriteFixedSense(const std::uint8_t* sense, std::size_t senseLength, std::uint8_t* area,
                     std::size_t areaLength) {
    std::memset(area, 0, areaLength);
    if (sense == nullptr || senseLength == 0) {
        return;
    }
    const std::uint8_t responseCode = sense[0] & 0x7F;
    if (responseCode != DescriptorCurrent && responseCode != DescriptorDeferred) {
        std::memcpy(area, sense, std::min(senseLength, areaLength));
        return;
    }
    // Descriptor format: key, ASC and ASCQ sit in bytes 1 to 3.
    std::array<std::uint8_t, 18> fixed{};
    fixed[0] = responseCode == DescriptorCurrent ? FixedCurrent : FixedDeferred;
    fixed[2] = senseLength > 1 ? sense[1] & 0x0F : 0;
    fixed[7] = FixedAdditionalLength;
    fixed[12] = senseLength > 2 ? sense[2] : 0;
    fixed[13] = senseLength > 3 ? sense[3] : 0;
    std::memcpy(area, fixed.data(), std::min(fixed.size(), areaLength));
}

}  // namespace aspilinux

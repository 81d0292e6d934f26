// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace aspilinux {

// Writes the drive's sense data into an ASPI sense area in fixed format, where callers look for
// the sense key in byte 2 and ASC/ASCQ in bytes 12 and 13. Descriptor-format sense is rewritten
// into those places; other sense is copied as it came. Writes at most areaLength bytes and
// zero-fills what the sense does not cover.
void WriteFixedSense(const std::uint8_t* sense, std::size_t senseLength, std::uint8_t* area,
                     std::size_t areaLength);

}  // namespace aspilinux

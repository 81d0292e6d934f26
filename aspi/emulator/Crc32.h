// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace emulator {

// The CRC-32 of zlib, PNG and Ethernet (reflected polynomial 0xEDB88320, all ones in and out),
// by which the transcript names the data a request carried. Computed here rather than taken from
// zlib, whose loading cost about a third of loading the library.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count);

}  // namespace emulator

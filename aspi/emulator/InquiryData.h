// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

constexpr std::size_t VendorLength = 8;
constexpr std::size_t ProductLength = 16;
constexpr std::size_t RevisionLength = 4;

// Standard INQUIRY data of a removable device of this type, with the three texts in bytes 8-35,
// each padded with blanks to its full length. The texts must not be longer than that.
std::vector<std::uint8_t> StandardInquiry(std::uint8_t type, const std::string& vendor,
                                          const std::string& product, const std::string& revision);

}  // namespace emulator

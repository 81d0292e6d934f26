// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/InquiryData.h"

namespace emulator {

std::vector<std::uint8_t> StandardInquiry(std::uint8_t type, const std::string& vendor,
                                          const std::string& product, const std::string& revision) {
    constexpr std::size_t length = 36;
    std::vector<std::uint8_t> data(length, 0);
    data[0] = type;        // peripheral qualifier 0: connected
    data[1] = 0x80;        // removable medium
    data[2] = 0x00;        // no claim to a SCSI version, as ATAPI drives answer
    data[3] = 0x02;        // response data format
    data[4] = length - 5;  // additional length
    auto place = [&data](std::size_t offset, const std::string& text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            data[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
        }
    };
    place(8, vendor, VendorLength);
    place(16, product, ProductLength);
    place(32, revision, RevisionLength);
    return data;
}

}  // namespace emulator

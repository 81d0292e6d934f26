// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Firmware containers built byte by byte for the tests.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace fwtest {

using Bytes = std::vector<std::uint8_t>;

// The 36-byte header: the texts padded with zero bytes, then 8 uninterpreted bytes.
Bytes Header(std::string_view model, std::string_view version);
// size bytes that differ from one seed to another.
Bytes RandomBytes(std::size_t size, std::uint32_t seed);
// A whole number of blocks of such bytes.
Bytes RandomImage(std::size_t blocks, std::uint32_t seed);

Bytes Concat(std::initializer_list<Bytes> parts);

Bytes MarkerBytes();

// header, image, then the checksum (the image's own unless given).
Bytes Cvt(const Bytes& header, const Bytes& image, std::optional<std::uint32_t> stored = {});

struct ExeParts {
    Bytes prefix;
    Bytes header = Header("BENQ DVD DD DW1640", "BSLB");
    Bytes image;
    std::optional<std::uint32_t> sizeField;  // the image's size unless given
    std::optional<std::uint32_t> stored;     // the image's checksum unless given
    Bytes trailer;
};
// prefix, marker, header, 12 unread bytes, checksum (big-endian), size (little-endian), image,
// trailer.
Bytes Exe(const ExeParts& parts);

}  // namespace fwtest

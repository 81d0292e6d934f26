// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/FirmwareFiles.h"

#include <algorithm>
#include <random>

#include "firmware/Checksum.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageMarker.h"

namespace fwtest {
namespace {

// Builds firmware containers in memory by joining byte vectors: a header, an image and a checksum,
// plus a marker, a size field and outer parts for the executable form. Checksum and size can be
// overridden, so a container can disagree with its own image. The checksum is stored most
// significant byte first, the size least significant first.
void AppendBigEndian32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void AppendLittleEndian32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 0; shift <= 24; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

// Longer texts are cut at 24 and 4 bytes, shorter ones leave zeros: "BENQ DVD DD DW1640" fills 18
// bytes and is followed by six zeros.
Bytes Header(std::string_view model, std::string_view version) {
    Bytes header(36, 0);
    std::copy_n(model.begin(), std::min<std::size_t>(model.size(), 24), header.begin());
    std::copy_n(version.begin(), std::min<std::size_t>(version.size(), 4), header.begin() + 24);
    std::fill(header.begin() + 28, header.end(), 0xEE);
    return header;
}

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run.
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

Bytes RandomImage(std::size_t blocks, std::uint32_t seed) {
    return RandomBytes(blocks * FirmwareBlockSize, seed);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes MarkerBytes() {
    return Bytes(ImageMarker.begin(), ImageMarker.end());
}

Bytes Cvt(const Bytes& header, const Bytes& image, std::optional<std::uint32_t> stored) {
    Bytes file = Concat({header, image});
    AppendBigEndian32(file, stored.value_or(ImageChecksumOf(image.data(), image.size())));
    return file;
}

Bytes Exe(const ExeParts& parts) {
    Bytes file = Concat({parts.prefix, MarkerBytes(), parts.header, Bytes(12, 0xCC)});
    AppendBigEndian32(
        file, parts.stored.value_or(ImageChecksumOf(parts.image.data(), parts.image.size())));
    AppendLittleEndian32(file,
                         parts.sizeField.value_or(static_cast<std::uint32_t>(parts.image.size())));
    // The size field and checksum cover the image alone; the prefix and trailer count in neither.
    return Concat({file, parts.image, parts.trailer});
}

}  // namespace fwtest

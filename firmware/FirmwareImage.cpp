// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/FirmwareImage.h"

#include <algorithm>
#include <limits>
#include <new>

#include "firmware/Checksum.h"
#include "firmware/ImageMarker.h"

namespace {

constexpr std::uint32_t HeaderSize = 36;
constexpr std::size_t ModelTextSize = 24;
constexpr std::size_t VersionTextSize = 4;

// Where the fields of an updater lie, counted from the byte after the marker.
constexpr std::uint64_t ExeChecksumField = 48;
constexpr std::uint64_t ExeSizeField = 52;
constexpr std::uint64_t ExeImage = 56;

// A CVT file ends with the checksum.
constexpr std::uint32_t CvtChecksumSize = 4;

Outcome Code(ResultCode code, std::string reason) {
    return {code, {}, std::move(reason)};
}
Outcome Loaded() {
    return {result::FirmwareLoaded, {}, {}};
}
Outcome Problem(std::string words) {
    return {std::nullopt, std::move(words)};
}

Outcome NotEnoughMemory() {
    return Problem("Not enough memory to load the firmware.");
}

std::string Bytes(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string Hex8(std::uint32_t value) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4) {
        text[static_cast<std::size_t>(i)] = Digits[value & 0xF];
    }
    return text;
}

// A field or image that is not all in the file cannot be set up, the nearest code being 201;
// a failure of the file itself has no code and is told in the file layer's words. what names
// the part that was read, e.g. "the 36-byte header at offset 8".
Outcome ReadFailure(ReadResult read, const winapi::CFile& file, const std::string& what) {
    if (read == ReadResult::FileError) {
        return Problem(file.LastError() + ".");
    }
    return Code(result::CannotLoad,
                what + " reaches past the end of the file (" + Bytes(file.GetLength()) + ")");
}

// Offsets are computed in 64 bits, but the containers' own offsets and sizes are 32-bit.
std::optional<Outcome> TooLongFor32Bits(const winapi::CFile& file) {
    if (file.GetLength() <= std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return Code(result::CannotLoad, "the file has " + Bytes(file.GetLength()) +
                                        "; firmware files are smaller than 4 GiB");
}

std::string FieldAt(const char* field, std::uint64_t offset) {
    return std::string("the ") + field + " at offset " + std::to_string(offset);
}

}  // namespace

Outcome FirmwareImage::LoadFromExe(winapi::CFile& file) {
    markerOffset = 0;
    checksumInFile.reset();
    if (auto failed = TooLongFor32Bits(file)) {
        return *failed;
    }
    const MarkerSearch marker = FindImageMarker(file);
    if (marker.result != ReadResult::Done) {
        return ReadFailure(marker.result, file, "the marker search");
    }
    if (marker.offset == 0) {
        return Code(result::NoFirmware, "no BENQ2 marker in the file's " + Bytes(file.GetLength()));
    }
    const std::uint64_t m = marker.offset;
    markerOffset = marker.offset;
    if (auto failed = ReadImageHeader(file, m)) {
        return *failed;
    }
    const Field32 stored = ReadBigEndian32(file, m + ExeChecksumField);
    if (stored.result != ReadResult::Done) {
        return ReadFailure(stored.result, file, FieldAt("checksum field", m + ExeChecksumField));
    }
    checksumInFile = stored.value;
    const Field32 size = ReadLittleEndian32(file, m + ExeSizeField);
    if (size.result != ReadResult::Done) {
        return ReadFailure(size.result, file, FieldAt("size field", m + ExeSizeField));
    }
    if (auto failed = LoadImageBlocks(file, m + ExeImage, size.value, true)) {
        return *failed;
    }
    return CompareChecksum(stored.value);
}

Outcome FirmwareImage::LoadFromCvt(winapi::CFile& file) {
    markerOffset = 0;
    checksumInFile.reset();
    if (auto failed = TooLongFor32Bits(file)) {
        return *failed;
    }
    // A file shorter than the header ends here, before any offset is taken from its length.
    if (auto failed = ReadImageHeader(file, 0)) {
        return *failed;
    }
    const auto length = static_cast<std::uint32_t>(file.GetLength());
    // Wraps for a file of 36 to 39 bytes into a size that fails the whole-blocks rule.
    const std::uint32_t size = length - HeaderSize - CvtChecksumSize;
    std::optional<Outcome> refused = LoadImageBlocks(file, HeaderSize, size, false);
    if (refused && length < HeaderSize + CvtChecksumSize) {
        refused->reason =
            "the file has " + Bytes(length) + ", fewer than a 36-byte header and a 4-byte checksum";
    }
    // Read whether or not the image was taken in, as in an updater, so that a report of a refused
    // file still shows what it stores.
    const Field32 stored = ReadBigEndian32(file, length - CvtChecksumSize);
    if (stored.result == ReadResult::Done) {
        checksumInFile = stored.value;
    }
    if (refused) {
        return *refused;
    }
    if (stored.result != ReadResult::Done) {
        return ReadFailure(stored.result, file, FieldAt("checksum", length - CvtChecksumSize));
    }
    return CompareChecksum(stored.value);
}

std::optional<Outcome> FirmwareImage::ReadImageHeader(winapi::CFile& file, std::uint64_t offset) {
    headerSize = HeaderSize;
    headerBytes.reset();
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[HeaderSize]);
    if (!bytes) {
        return NotEnoughMemory();
    }
    const ReadResult read = ReadBytesAt(file, offset, bytes.get(), HeaderSize);
    if (read != ReadResult::Done) {
        return ReadFailure(read, file, FieldAt("36-byte header", offset));
    }
    headerBytes = std::move(bytes);
    return std::nullopt;
}

std::optional<Outcome> FirmwareImage::LoadImageBlocks(winapi::CFile& file, std::uint64_t offset,
                                                      std::uint32_t size, bool sizeField) {
    // Nothing of the image changes unless the size describes whole blocks that are all in the
    // file and that can be flashed; so no buffer is ever larger than what the file holds.
    if (size % FirmwareBlockSize != 0) {
        return Code(result::CannotLoad, std::string(sizeField ? "the size field asks for " : "") +
                                            Bytes(size) + (sizeField ? ", which" : "") +
                                            " is not a whole number of 16384-byte blocks");
    }
    const std::uint64_t length = file.GetLength();
    if (offset > length || size > length - offset) {
        const std::uint64_t follow = offset > length ? 0 : length - offset;
        return Code(result::CannotLoad, "the size field asks for " + Bytes(size) + ", " +
                                            std::to_string(follow) + " follow");
    }
    const std::uint32_t count = size / FirmwareBlockSize;
    if (count > MaxFlashBlocks) {
        return Problem(TooLargeToFlashText);
    }
    if (count == 0) {
        return Problem(EmptyImageText);
    }

    // The old image goes first, so that two never share memory at once.
    blockTable.reset();
    imageBytes.reset();
    imageSize = 0;
    blockCount = 0;
    ImageBuffer bytes = NewImageBuffer(size);
    std::unique_ptr<const std::uint8_t*[]> table(new (std::nothrow) const std::uint8_t*[count]);
    if (!bytes || !table) {
        return NotEnoughMemory();
    }
    const ReadResult read = ReadBytesAt(file, offset, bytes.get(), size);
    if (read != ReadResult::Done) {
        return ReadFailure(read, file,
                           "the " + Bytes(size) + " image at offset " + std::to_string(offset));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        table[i] = bytes.get() + std::size_t{i} * FirmwareBlockSize;
    }
    imageBytes = std::move(bytes);
    imageSize = size;
    blockCount = count;
    blockTable = std::move(table);
    return std::nullopt;
}

Outcome FirmwareImage::CompareChecksum(ImageChecksum stored) {
    const ImageChecksum computed = ComputeChecksum();
    if (computed != stored) {
        return Code(result::ChecksumMismatch,
                    "the image sums to " + Hex8(computed) + ", the file stores " + Hex8(stored));
    }
    storedChecksum = stored;
    return Loaded();
}

ImageChecksum FirmwareImage::ComputeChecksum() const {
    return imageBytes ? ImageChecksumOf(imageBytes.get(), imageSize) : 0;
}

void FirmwareImage::ResetImage() {
    blockTable.reset();
    imageBytes.reset();
    headerBytes.reset();
    firmwareLoaded = false;
}

std::string FirmwareImage::HeaderText(std::size_t offset, std::size_t length) const {
    if (!headerBytes) {
        return {};
    }
    const std::uint8_t* start = headerBytes.get() + offset;
    const std::uint8_t* end = std::find(start, start + length, std::uint8_t{0});
    return std::string(start, end);
}

std::string FirmwareImage::ModelText() const {
    return HeaderText(0, ModelTextSize);
}

std::string FirmwareImage::VersionText() const {
    return HeaderText(ModelTextSize, VersionTextSize);
}

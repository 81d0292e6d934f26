// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "firmware/ImageBuffer.h"
#include "firmware/Outcome.h"
#include "firmware/ResultCode.h"
#include "platform/winapi/File.h"

using ImageChecksum = std::uint32_t;

constexpr std::uint32_t FirmwareBlockSize = 16384;
// The block write carries the block index and count in one byte each.
constexpr std::uint32_t MaxFlashBlocks = 255;
constexpr const char* TooLargeToFlashText =
    "Firmware is too large to flash: at most 255 blocks of 16384 bytes are allowed.";
// An image of no blocks passes the whole-blocks rule, but a flash of it would send nothing and
// report success.
constexpr const char* EmptyImageText =
    "Firmware is empty: its image holds no block of 16384 bytes to flash.";

// The loaded firmware: the image in one buffer, a block table that points into it, a copy of the
// container's 36-byte header and the checksum the container stores.
//
// The loaders neither set nor clear firmwareLoaded; the caller clears it before a load and sets it
// on 100. A failed load keeps what it had already replaced (the header copy first, then the
// image), and never leaves the block table pointing at released memory.
class FirmwareImage {
  public:
    // An updater (.exe): the header, checksum, size and image follow the first marker.
    Outcome LoadFromExe(winapi::CFile& file);
    // A CVT file: 36-byte header, the image, and the checksum in the last 4 bytes.
    Outcome LoadFromCvt(winapi::CFile& file);

    ImageChecksum ComputeChecksum() const;
    void ResetImage();
    std::string ModelText() const;
    std::string VersionText() const;

    ImageBuffer imageBytes;
    std::uint32_t imageSize = 0;
    std::uint32_t blockCount = 0;
    std::unique_ptr<const std::uint8_t*[]> blockTable;
    std::unique_ptr<std::uint8_t[]> headerBytes;
    std::uint32_t headerSize = 0;
    ImageChecksum storedChecksum = 0;
    bool firmwareLoaded = false;

    // What the last load found in the file, for reports: the offset after the marker (updater
    // only, 0 when none was found) and the stored checksum once its field was read, even when
    // the load failed afterwards.
    std::uint32_t markerOffset = 0;
    std::optional<ImageChecksum> checksumInFile;

  private:
    // Each returns why the step failed, or nothing when it succeeded.
    std::optional<Outcome> ReadImageHeader(winapi::CFile& file, std::uint64_t offset);
    // sizeField tells whether size came from an updater's size field or from the file's length.
    std::optional<Outcome> LoadImageBlocks(winapi::CFile& file, std::uint64_t offset,
                                           std::uint32_t size, bool sizeField);
    Outcome CompareChecksum(ImageChecksum stored);
    std::string HeaderText(std::size_t offset, std::size_t length) const;
};

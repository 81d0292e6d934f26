#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "firmware/ResultCode.h"
#include "platform/winapi/File.h"

using ImageChecksum = std::uint32_t;

constexpr std::uint32_t FirmwareBlockSize = 16384;
// The block write carries the block index and count in one byte each.
constexpr std::uint32_t MaxFlashBlocks = 255;

// How a load ended: a result code, or, where no code fits (the file could not be read, the image
// is too large to flash), words of our own that name the cause.
struct LoadOutcome {
    std::optional<ResultCode> code;
    std::string problem;  // set exactly when code is empty

    bool Loaded() const { return code == result::FirmwareLoaded; }
};

// The loaded firmware: the image in one buffer, a block table that points into it, a copy of the
// container's 36-byte header and the checksum the container stores.
class FirmwareImage {
public:
    LoadOutcome LoadFromExe(winapi::CFile& file);
    LoadOutcome LoadFromCvt(winapi::CFile& file);

    ImageChecksum ComputeChecksum() const;
    void ResetImage();
    std::string ModelText() const;
    std::string VersionText() const;

    std::unique_ptr<std::uint8_t[]> imageBytes;
    std::uint32_t imageSize = 0;
    std::uint32_t blockCount = 0;
    std::unique_ptr<const std::uint8_t*[]> blockTable;
    std::unique_ptr<std::uint8_t[]> headerBytes;
    std::uint32_t headerSize = 0;
    ImageChecksum storedChecksum = 0;
    bool firmwareLoaded = false;
};

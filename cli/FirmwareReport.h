// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "firmware/FirmwareImage.h"
#include "firmware/ResultCode.h"

// What `morvellan-cli info` learned of one firmware file. A value that the load did not reach,
// or that the file does not hold, is empty.
struct FirmwareReport {
    std::string file;
    std::optional<std::string> container;  // "exe" or "cvt", by the file's extension
    std::optional<ResultCode> code;        // empty when no result code fits
    std::string message;                   // what a user is told
    std::optional<std::string> reason;     // beside a failure's code: what in the file caused it
    bool loaded = false;
    std::optional<std::string> model;
    std::optional<std::string> version;
    std::optional<std::uint32_t> imageSize;
    std::optional<std::uint32_t> blockCount;
    std::optional<std::uint32_t> markerOffset;
    std::optional<ImageChecksum> storedChecksum;
    std::optional<ImageChecksum> computedChecksum;
};

// Opens the file and loads it into image as the window's open-firmware command does.
FirmwareReport InspectFirmware(const std::string& path, FirmwareImage& image);

std::string FirmwareReportJson(const FirmwareReport& report);
std::string FirmwareReportText(const FirmwareReport& report);

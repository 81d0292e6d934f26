#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Firmware containers made in the test, with images of made-up bytes.
std::vector<std::uint8_t> TestImage(std::uint32_t blocks);

struct FirmwareTexts {
    std::string model = "TEST MODEL";  // at most 24 characters
    std::string version = "T001";      // at most 4 characters
};

// A .cvt container: header, image, checksum (big-endian).
std::vector<std::uint8_t> CvtContainer(const std::vector<std::uint8_t>& image,
                                       std::uint32_t storedChecksum,
                                       const FirmwareTexts& texts = {});
// An updater container: a stub, the marker, header, 12 bytes, checksum, size, image.
std::vector<std::uint8_t> ExeContainer(const std::vector<std::uint8_t>& image,
                                       std::uint32_t storedChecksum,
                                       const FirmwareTexts& texts = {});

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);

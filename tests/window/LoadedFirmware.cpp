#include "tests/window/LoadedFirmware.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "firmware/Checksum.h"
#include "platform/winapi/File.h"

void LoadTestFirmware(FirmwareImage& image, const std::string& model, const std::string& version) {
    // A CVT file: 24 bytes of model, 4 of version, 8 more, the image, its checksum big-endian.
    std::vector<std::uint8_t> bytes(36, 0);
    std::copy(model.begin(), model.end(), bytes.begin());
    std::copy(version.begin(), version.end(), bytes.begin() + 24);
    std::vector<std::uint8_t> block(FirmwareBlockSize);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    bytes.insert(bytes.end(), block.begin(), block.end());
    const std::uint32_t checksum = ImageChecksumOf(block.data(), block.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(checksum >> shift));
    }

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("morvellan-window-" + std::to_string(::getpid()) + ".cvt"));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    winapi::CFile file;
    ASSERT_TRUE(file.Open(path)) << file.LastError();
    ASSERT_TRUE(image.LoadFromCvt(file).Loaded());
    file.Close();
    std::filesystem::remove(path);
    image.firmwareLoaded = true;
}

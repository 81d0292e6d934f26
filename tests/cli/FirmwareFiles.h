#pragma once

#include <cstdint>
#include <string>

// Small firmware containers, built byte by byte for the tests.
namespace firmware_files {

inline const std::string Marker("BENQ2\0\0\0", 8);

// One block of 0xFF bytes: its checksum is 0x00C0DD61.
inline const std::string FullBlock(16384, '\xFF');
constexpr std::uint32_t FullBlockChecksum = 0x00C0DD61;

inline std::string BigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string LittleEndian32(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// The 36-byte header: model and version padded with zero bytes, 8 bytes not looked at.
inline std::string Header(const std::string& model, const std::string& version) {
    std::string header = model;
    header.resize(24, '\0');
    header += version;
    header.resize(28, '\0');
    return header + std::string(8, '\x5A');
}

inline std::string Cvt(const std::string& header, const std::string& image,
                       std::uint32_t storedChecksum) {
    return header + image + BigEndian32(storedChecksum);
}

// An updater: prefix, marker, header, 12 unread bytes, checksum, size field, image, trailer.
inline std::string Exe(const std::string& prefix, const std::string& header,
                       std::uint32_t storedChecksum, std::uint32_t sizeField,
                       const std::string& image, const std::string& trailer = "MZ-trailer") {
    return prefix + Marker + header + std::string(12, '\0') + BigEndian32(storedChecksum) +
           LittleEndian32(sizeField) + image + trailer;
}

}  // namespace firmware_files

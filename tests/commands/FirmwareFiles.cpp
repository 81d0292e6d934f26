/*
 * Builds firmware containers in memory around repeatable made-up images, and moves bytes to and
 * from disk. Both container forms share one header layout and store whatever checksum the caller
 * passes, so a test can make a bad file by passing a wrong one.
 */
#include "FirmwareFiles.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr std::uint32_t BlockSize = 16384;

// The model starts at byte 0 and the version at 24; a version of 4 characters ends at byte 27, and
// unused bytes stay zero.
std::vector<std::uint8_t> Header(const FirmwareTexts& texts) {
    std::vector<std::uint8_t> header(36, 0);
    std::copy(texts.model.begin(), texts.model.end(), header.begin());
    std::copy(texts.version.begin(), texts.version.end(), header.begin() + 24);
    return header;
}

// 0x12345678 is appended as 12 34 56 78; the cast keeps the low eight bits of each shift.
void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// One block's size, 16384 or 0x4000, is appended as 00 40 00 00.
void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift <= 24; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

std::vector<std::uint8_t> TestImage(std::uint32_t blocks) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(blocks) * BlockSize);
    // The fixed seed makes every call with the same block count return the same bytes.
    std::uint32_t state = 0x2545F491U;
    for (std::uint8_t& byte : image) {
        state = state * 1664525U + 1013904223U;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return image;
}

std::vector<std::uint8_t> CvtContainer(const std::vector<std::uint8_t>& image,
                                       std::uint32_t storedChecksum, const FirmwareTexts& texts) {
    std::vector<std::uint8_t> file = Header(texts);
    file.insert(file.end(), image.begin(), image.end());
    AppendBigEndian(file, storedChecksum);
    return file;
}

std::vector<std::uint8_t> ExeContainer(const std::vector<std::uint8_t>& image,
                                       std::uint32_t storedChecksum, const FirmwareTexts& texts) {
    std::vector<std::uint8_t> file = {'M', 'Z'};
    // The size counts the two letters already there, so the marker starts at offset 1000.
    file.resize(1000, 0x90);
    // The explicit length keeps the three zero bytes, where a plain C string would stop after five
    // characters.
    const std::string marker("BENQ2\0\0\0", 8);
    file.insert(file.end(), marker.begin(), marker.end());
    const std::vector<std::uint8_t> header = Header(texts);
    file.insert(file.end(), header.begin(), header.end());
    // With this gap the checksum lands at offset 1056, the size at 1060 and the image at 1064.
    file.resize(file.size() + 12, 0);
    AppendBigEndian(file, storedChecksum);
    AppendLittleEndian(file, static_cast<std::uint32_t>(image.size()));
    file.insert(file.end(), image.begin(), image.end());
    // These trailing bytes mean the image's end follows from the stored size, not from the end of
    // the file.
    file.resize(file.size() + 100, 0);
    return file;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since it leaves the stream in a failed state.
    if (!out) {
        throw std::runtime_error("can't write " + path);
    }
}

// The caller can't tell a file that won't open from an empty one.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

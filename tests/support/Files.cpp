// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Files.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// Reads and writes whole files in binary mode, so line ends and zero bytes pass through unchanged.
// The byte and line readers both build on ReadFile, where a stream that failed to open simply
// yields no characters.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    const std::string bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    // Only '\n' ends a line here: a '\r' before it stays in the line, and "a\nb" gives two lines
    // although the last has no end.
    std::istringstream in(ReadFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/FlashReceiver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "firmware/Checksum.h"

namespace emulator {

namespace {

constexpr std::uint8_t WriteBlockOpcode = 0xFA;
constexpr std::size_t CdbLength = 12;

// Bytes 1-4 hold checksum bits 16-23, 24-31, 0-7 and 8-15.
std::uint32_t ChecksumOf(std::span<const std::uint8_t> cdb) {
    return (static_cast<std::uint32_t>(cdb[2]) << 24) | (static_cast<std::uint32_t>(cdb[1]) << 16) |
           (static_cast<std::uint32_t>(cdb[4]) << 8) | cdb[3];
}

bool IsWellFormed(const ScsiRequest& request) {
    const auto cdb = request.cdb;
    return cdb.size() >= CdbLength && cdb[0] == WriteBlockOpcode &&
           std::equal(cdb.begin() + 1, cdb.begin() + 5, cdb.begin() + 7) && cdb[6] == 0x01 &&
           cdb[5] < cdb[11] && request.direction == DataDirection::Out &&
           request.length == FlashReceiver::BlockSize && request.dataOut != nullptr;
}

// Writes the whole file under a temporary name and renames it, so that a failed write leaves no
// partial image behind. Returns an empty text, or what went wrong.
std::string WriteWholeFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return "cannot create " + temporary + ": " + std::strerror(errno);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return "cannot write " + temporary + ": " + error;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return "cannot write " + path.string() + ": " + error;
    }
    return {};
}

}  // namespace

FlashReceiver::FlashReceiver(std::optional<std::uint8_t> failBlock,
                             std::optional<std::filesystem::path> flashFile)
    : failBlock(failBlock), flashFile(std::move(flashFile)) {}

ScsiReply FlashReceiver::Write(const ScsiRequest& request) {
    // Whatever is refused ends the flash under way: the next one must start at block 0.
    if (!IsWellFormed(request)) {
        current.reset();
        return ScsiReply::Check(InvalidFieldInCdb);
    }
    const std::uint32_t checksum = ChecksumOf(request.cdb);
    const std::uint8_t index = request.cdb[5];
    const std::uint8_t count = request.cdb[11];
    if (index == 0) {
        current = Flash{checksum, count, 0, {}};
        current->image.reserve(static_cast<std::size_t>(count) * BlockSize);
    } else if (!current || index != current->nextIndex || count != current->blockCount ||
               checksum != current->checksum) {
        current.reset();
        return ScsiReply::Check(InvalidFieldInCdb);
    }
    if (failBlock == index) {
        current.reset();
        return ScsiReply::Check(WriteError);
    }
    current->image.insert(current->image.end(), request.dataOut, request.dataOut + BlockSize);
    ++current->nextIndex;
    if (current->nextIndex < current->blockCount) {
        return ScsiReply::Good();
    }
    const Flash finished = std::move(*current);
    current.reset();
    return Finish(finished);
}

ScsiReply FlashReceiver::Finish(const Flash& flash) const {
    if (ImageChecksumOf(flash.image.data(), flash.image.size()) != flash.checksum) {
        return ScsiReply::Check(InvalidFieldInParameterList);
    }
    if (flashFile) {
        const std::string error = WriteWholeFile(*flashFile, flash.image);
        if (!error.empty()) {
            std::fprintf(stderr, "morvellan emulator: the flashed image was not kept: %s\n",
                         error.c_str());
            return ScsiReply::Check(WriteError);
        }
    }
    return ScsiReply::Good();
}

}  // namespace emulator

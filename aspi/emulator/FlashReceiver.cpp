// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/FlashReceiver.h"

#include <fcntl.h>
#include <sys/stat.h>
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

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A new file in folder, for this user alone, of a name no one has taken: O_EXCL makes sure, so
// the name need not be hard to guess.
int CreateTemporary(int folder, const std::string& name, std::string& temporary) {
    for (int tries = 0; tries < 100; ++tries) {
        temporary = name + "." + std::to_string(::getpid()) + "." + std::to_string(tries);
        const int fd = ::openat(folder, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Writes the whole file under a temporary name and renames it, so that a failed write leaves no
// partial image behind. The folder is opened once, so that a link that takes its path elsewhere
// between the two steps cannot part them; a link in place of the file is refused, as the
// transcript refuses one, rather than replaced. Returns an empty text, or what went wrong.
std::string WriteWholeFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path folderPath =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename();
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return "cannot write " + path.string() + ": " + std::strerror(errno);
    }
    struct stat existing {};
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(existing.st_mode)) {
        ::close(folder);
        return path.string() + " is a symbolic link, which is not followed";
    }
    std::string temporary;
    const int fd = CreateTemporary(folder, name, temporary);
    if (fd < 0) {
        const std::string error = std::strerror(errno);
        ::close(folder);
        return "cannot create a temporary file beside " + path.string() + ": " + error;
    }
    std::string error;
    if (!WriteAll(fd, bytes)) {
        error = "cannot write " + (folderPath / temporary).string() + ": " + std::strerror(errno);
        ::close(fd);
    } else if (::close(fd) != 0 ||
               ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
    }
    if (!error.empty()) {
        ::unlinkat(folder, temporary.c_str(), 0);
    }
    ::close(folder);
    return error;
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

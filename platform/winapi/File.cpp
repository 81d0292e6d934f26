// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winapi/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace winapi {

CFile::~CFile() {
    Close();
}

void CFile::Fail(const std::string& what, int error) {
    lastError = what + " " + path + ": " + std::strerror(error);
}

namespace {
// Names what a path is when it is not a regular file.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

std::string NotAFile(const std::string& path, mode_t mode) {
    return "Can't open " + path + ": it is " + KindOf(mode) + ", not a file.";
}
}  // namespace

bool CFile::Open(const std::string& filePath) {
    Close();
    path = filePath;
    lastError.clear();
    // Look before opening: opening a device node can have effects of its own (a tape rewinds).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        Fail("Can't open", errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        lastError = NotAFile(path, info.st_mode);
        return false;
    }
    // O_NONBLOCK keeps the open from blocking should the path become a FIFO meanwhile; what was
    // opened is checked again below.
    int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (opened < 0) {
        Fail("Can't open", errno);
        return false;
    }
    if (::fstat(opened, &info) != 0) {
        Fail("Can't examine", errno);
        ::close(opened);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        lastError = NotAFile(path, info.st_mode);
        ::close(opened);
        return false;
    }
    // Reads of a regular file never block; clear the flag so that they behave as usual.
    ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    // Others may read but not write while the file is open: advisory, where writers honour it.
    ::flock(opened, LOCK_SH | LOCK_NB);
    fd = opened;
    length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void CFile::Close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    length = 0;
}

bool CFile::Seek(std::uint64_t offset) {
    if (fd < 0) {
        lastError = "No file is open.";
        return false;
    }
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        Fail("Can't seek in", offset > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno);
        return false;
    }
    return true;
}

std::int64_t CFile::Read(void* buffer, std::size_t count) {
    if (fd < 0) {
        lastError = "No file is open.";
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(fd, out + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Can't read", errno);
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t CFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count,
                           int& error) const {
    if (fd < 0) {
        error = EBADF;
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        if (at > static_cast<std::uint64_t>(INT64_MAX)) {
            error = EINVAL;
            return -1;
        }
        ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(at));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

void CFile::NoteReadError(int error) {
    if (fd < 0) {
        lastError = "No file is open.";
        return;
    }
    // A read at an offset is a seek and a read: say which of the two the file refused.
    Fail(error == ESPIPE ? "Can't seek in" : "Can't read", error);
}

}  // namespace winapi

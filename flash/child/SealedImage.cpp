// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/SealedImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "firmware/ImageBuffer.h"

namespace {
// Carries a firmware image from one process to another in an anonymous memory file. SealImage
// copies the bytes in and then seals the file; ReadSealedImage checks the seals before it measures
// or copies, so neither size nor content can change under it. It then builds a table of pointers
// to the blocks within its own copy. Its descriptor stays open for the caller to close.
constexpr int ImageSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
}  // namespace

int SealImage(const std::uint8_t* bytes, std::uint32_t size, std::string& fault) {
    const int fd = ::memfd_create("morvellan-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        fault = std::string("memfd_create: ") + std::strerror(errno);
        return -1;
    }
    std::uint32_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fault = std::string("writing the image into memory: ") + std::strerror(errno);
            ::close(fd);
            return -1;
        }
        written += static_cast<std::uint32_t>(n);
    }
    // The seals come after the copy, since F_SEAL_WRITE would make the writes above fail.
    // F_SEAL_SEAL fixes the set of seals; the reader need not ask for it, because a seal can't be
    // taken off once set.
    if (::fcntl(fd, F_ADD_SEALS, ImageSeals | F_SEAL_SEAL) != 0) {
        fault = std::string("sealing the image: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadSealedImage(int fd, ImageChecksum storedChecksum, FirmwareImage& image) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    struct stat status {};
    if (seals < 0 || (seals & ImageSeals) != ImageSeals || ::fstat(fd, &status) != 0 ||
        status.st_size < 0 || status.st_size % FirmwareBlockSize != 0 ||
        status.st_size > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    // The checks above bound the size to 32 bits, so this cast loses nothing.
    const auto size = static_cast<std::uint32_t>(status.st_size);
    // An empty image still needs a buffer: the flash takes a missing one for no firmware.
    ImageBuffer bytes = NewImageBuffer(size == 0 ? 1 : size);
    const std::uint32_t blockCount = size / FirmwareBlockSize;
    std::unique_ptr<const std::uint8_t*[]> table(
        new (std::nothrow) const std::uint8_t*[blockCount == 0 ? 1 : blockCount]);
    if (!bytes || !table) {
        return false;
    }
    std::uint32_t done = 0;
    while (done < size) {
        // The offset is given explicitly because a handed-over descriptor shares its file position
        // with the writer's, which stands at the end after the copy; a plain read would find
        // nothing there.
        const ssize_t n = ::pread(fd, bytes.get() + done, size - done, done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // a short read is never image
        }
        done += static_cast<std::uint32_t>(n);
    }
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        table[b] = bytes.get() + static_cast<std::size_t>(b) * FirmwareBlockSize;
    }
    // The image is filled only once everything has succeeded, so a false return leaves it as it
    // was. The table points into this buffer, so the two must be kept and replaced together.
    image.imageBytes = std::move(bytes);
    image.imageSize = size;
    image.blockCount = blockCount;
    image.blockTable = std::move(table);
    image.storedChecksum = storedChecksum;
    image.firmwareLoaded = true;
    return true;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to both firmware loaders, one after the other on the same image, and
// checks after each load that the image holds together. AddressSanitizer catches reads past a
// buffer, use of released memory and leaks.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "firmware/FirmwareImage.h"
#include "platform/winapi/File.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "firmware image broken: %s\n", what);
        std::abort();
    }
}

void CheckImage(const FirmwareImage& image, const Outcome& outcome) {
    Check(outcome.code.has_value() == outcome.problem.empty(), "a code or words, never both");
    Check((image.blockTable != nullptr) == (image.imageBytes != nullptr), "table with image");
    if (image.imageBytes) {
        Check(image.imageSize == image.blockCount * FirmwareBlockSize, "size is whole blocks");
        Check(image.blockCount <= MaxFlashBlocks, "at most 255 blocks");
        for (std::uint32_t i = 0; i < image.blockCount; ++i) {
            const std::uint8_t* block = image.blockTable[i];
            Check(block == image.imageBytes.get() + std::size_t{i} * FirmwareBlockSize,
                  "block entry points at its block");
            // Touch both ends, so that released memory would be noticed.
            volatile std::uint8_t ends = block[0] ^ block[FirmwareBlockSize - 1];
            (void)ends;
        }
    }
    if (outcome.Loaded()) {
        Check(image.imageBytes != nullptr && image.headerBytes != nullptr, "loaded has parts");
        Check(image.ComputeChecksum() == image.storedChecksum, "loaded checksum matches");
    }
    (void)image.ComputeChecksum();
    Check(image.ModelText().size() <= 24 && image.VersionText().size() <= 4, "text lengths");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("firmware", MFD_CLOEXEC);
    Check(fd >= 0, "memfd_create");
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = write(fd, data + done, size - done);
        Check(wrote > 0, "write to memfd");
        done += static_cast<std::size_t>(wrote);
    }
    winapi::CFile file;
    Check(file.Open("/proc/self/fd/" + std::to_string(fd)), "open memfd");

    FirmwareImage image;
    for (int round = 0; round < 2; ++round) {
        CheckImage(image, image.LoadFromExe(file));
        CheckImage(image, image.LoadFromCvt(file));
    }
    image.ResetImage();
    file.Close();
    close(fd);
    return 0;
}

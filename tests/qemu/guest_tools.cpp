// SPDX-License-Identifier: GPL-3.0-or-later
// Runs inside the QEMU guest: the few things busybox cannot do for the flash phases.
//
// Usage: guest_tools make-cvt FILE BLOCKS    a CVT firmware file and its bare image (FILE.image);
//                                            prints the block write's checksum bytes
//        guest_tools open-exclusive NODE     opens NODE read-write, O_EXCL, once; prints how
//        guest_tools hold-exclusive NODE SECONDS   holds NODE so for that long
//        guest_tools as-user UID PROGRAM ARGS...   runs PROGRAM without root, as that user

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/Checksum.h"

namespace {

constexpr std::size_t BlockSize = 16384;

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

int MakeCvt(const std::string& path, unsigned long blocks) {
    std::vector<std::uint8_t> image(blocks * BlockSize);
    std::uint32_t state = 0x2545F491;
    for (auto& byte : image) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 23);
    }
    const std::uint32_t checksum = ImageChecksumOf(image.data(), image.size());
    // Model (24 bytes), version (4), 8 bytes not looked at; the image; the checksum, high first.
    std::vector<std::uint8_t> cvt(36, 0);
    // Made for the drive it goes into, as a vendor's image is: no cross-flash.
    std::memcpy(cvt.data(), "DVD DD DW1640", 13);
    std::memcpy(cvt.data() + 24, "Q001", 4);
    cvt.insert(cvt.end(), image.begin(), image.end());
    for (int shift = 24; shift >= 0; shift -= 8) {
        cvt.push_back(static_cast<std::uint8_t>(checksum >> shift));
    }
    if (!WriteFile(path, cvt) || !WriteFile(path + ".image", image)) {
        std::printf("make-cvt failed: %s\n", std::strerror(errno));
        return 1;
    }
    // The block write carries each 16-bit half low byte first, the upper half first.
    std::printf("cvt-checksum %02x%02x%02x%02x\n", (checksum >> 16) & 0xFF, checksum >> 24,
                checksum & 0xFF, (checksum >> 8) & 0xFF);
    return 0;
}

int OpenExclusive(const char* node) {
    const int fd = open(node, O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::printf("open-exclusive %s\n", errno == EBUSY ? "EBUSY" : std::strerror(errno));
        return 1;
    }
    close(fd);
    std::printf("open-exclusive ok\n");
    return 0;
}

int HoldExclusive(const char* node, unsigned seconds) {
    const int fd = open(node, O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::printf("hold-exclusive failed: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("hold-exclusive held\n");
    std::fflush(stdout);
    sleep(seconds);
    close(fd);
    return 0;
}

int AsUser(const char* uidText, char** command) {
    const auto uid = static_cast<uid_t>(std::strtoul(uidText, nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
        std::printf("as-user failed: %s\n", std::strerror(errno));
        return 1;
    }
    execv(command[0], command);
    std::printf("as-user: cannot run %s: %s\n", command[0], std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make-cvt" && argc == 4) {
        return MakeCvt(argv[2], std::strtoul(argv[3], nullptr, 10));
    }
    if (mode == "open-exclusive" && argc == 3) {
        return OpenExclusive(argv[2]);
    }
    if (mode == "hold-exclusive" && argc == 4) {
        return HoldExclusive(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    }
    if (mode == "as-user" && argc > 3) {
        return AsUser(argv[2], argv + 3);
    }
    std::fprintf(stderr, "guest_tools: unknown use; see the source\n");
    return 2;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Runs inside the QEMU guest: the few things busybox cannot do for the flash phases.
//
// Usage: guest_tools make-cvt FILE BLOCKS    a CVT firmware file and its bare image (FILE.image);
//                                            prints the block write's checksum bytes
//        guest_tools open-exclusive NODE     opens NODE read-write, O_EXCL, once; prints how
//        guest_tools hold-exclusive NODE SECONDS   holds NODE so for that long
//        guest_tools as-user UID PROGRAM ARGS...   runs PROGRAM without root, as that user
//        guest_tools time PROGRAM ARGS...   runs PROGRAM, its output to /dev/null; prints
//                                            "elapsed-us N exit S"
//        guest_tools window-flash FLASHER FILE A:T:L GO   flashes as the window does: scans and
//                                            takes the drive's identity, prints window-waiting,
//                                            waits for the file GO, then runs FLASHER on it

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drive/DriveAccess.h"
#include "firmware/Checksum.h"
#include "flash/child/ChildFlash.h"
#include "platform/framework/AppMessageBox.h"
#include "platform/winapi/File.h"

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

int Time(char** command) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long us =
        (end.tv_sec - start.tv_sec) * 1000000LL + (end.tv_nsec - start.tv_nsec) / 1000;
    std::printf("elapsed-us %lld exit %d\n", us, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    return 0;
}

// Counts what the flasher reports, as the window's progress bar would show it.
class CountedSteps final : public FlashObserver {
  public:
    void ImageAccepted(std::uint32_t blockCount) override { blocks = blockCount; }
    void BlockWritten(std::uint32_t blocksWritten) override { written = blocksWritten; }
    void RequestRepeated(const RepeatedRequest&) override {}
    std::uint32_t blocks = 0;
    std::uint32_t written = 0;
};

int WindowFlash(const char* flasher, const char* file, const char* address, const char* go) {
    FirmwareImage image;
    winapi::CFile firmware;
    if (!firmware.Open(file) || !image.LoadFromCvt(firmware).Loaded()) {
        std::printf("window-flash: %s does not load\n", file);
        return 1;
    }
    unsigned a = 0, t = 0, l = 0;
    if (std::sscanf(address, "%u:%u:%u", &a, &t, &l) != 3) {
        return 2;
    }
    framework::StderrMessageBox messages;
    CDriveAccess drives(messages);
    if (!drives.LoadAspi() || !drives.ScanDrives()) {
        std::printf("window-flash: no drives\n");
        return 1;
    }
    int slot = -1;
    for (int i = 0; i < drives.driveCount; ++i) {
        if (drives.driveAdapter[i] == a && drives.driveTarget[i] == t && drives.driveLun[i] == l) {
            slot = i;
        }
    }
    if (slot < 0) {
        std::printf("window-flash: no drive at %s\n", address);
        return 1;
    }
    const auto index = static_cast<std::uint8_t>(slot);
    const DriveIdentity identity = drives.Identity(index);
    std::printf("window-scan \"%s\" %s\n", identity.text.c_str(),
                identity.location ? identity.location->sysfsDevice.c_str() : "-");
    drives.CloseDrive(index);
    std::printf("window-waiting\n");
    for (int i = 0; i < 600 && access(go, F_OK) != 0; ++i) {
        usleep(100000);
    }
    CountedSteps steps;
    const DriveAddress drive{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(t),
                             static_cast<std::uint8_t>(l)};
    const ChildFlashOutcome run = FlashInChild(flasher, file, image, drive, identity, false, steps);
    std::printf("window-outcome %s %u of %u, failure %d\n",
                std::string(FlashResultName(run.flash.result)).c_str(), steps.written, steps.blocks,
                static_cast<int>(run.failure));
    return 0;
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
    if (mode == "time" && argc > 2) {
        return Time(argv + 2);
    }
    if (mode == "window-flash" && argc == 6) {
        return WindowFlash(argv[2], argv[3], argv[4], argv[5]);
    }
    std::fprintf(stderr, "guest_tools: unknown use; see the source\n");
    return 2;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/DriveHold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "aspi/linux/Sysfs.h"
#include "drive/Aspi.h"

namespace aspilinux {

namespace {

std::string ReadMountInfo() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Why an exclusive open of this block node failed with EBUSY: its disc is mounted (in this
// process's view of the mounts), or another program holds it.
int BusyReason(const std::string& node) {
    struct stat status {};
    if (::stat(node.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
        MountInfoHasDevice(ReadMountInfo(), major(status.st_rdev), minor(status.st_rdev))) {
        return aspi::HOLD_MOUNTED;
    }
    return aspi::HOLD_IN_USE;
}

}  // namespace

DriveHolds::~DriveHolds() {
    for (const auto& [node, fd] : held) {
        ::close(fd);
    }
}

int DriveHolds::Hold(const ScsiAddress& address) {
    const std::string node = BlockNode(address);
    if (node.empty()) {
        return DeviceExists(address) ? aspi::HOLD_TAKEN : aspi::HOLD_FAILED;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (held.count(node) != 0) {
        return aspi::HOLD_TAKEN;
    }
    // O_NONBLOCK lets a drive without a disc open, and asks the drive nothing.
    const int fd = ::open(node.c_str(), O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        held.emplace(node, fd);
        return aspi::HOLD_TAKEN;
    }
    switch (errno) {
        case EBUSY:
            return BusyReason(node);
        case EACCES:
        case EPERM:
        case EROFS:
            return aspi::HOLD_NO_RIGHT;
        default:
            return aspi::HOLD_FAILED;
    }
}

void DriveHolds::Release(const ScsiAddress& address) {
    const std::string node = BlockNode(address);
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = held.find(node); found != held.end()) {
        ::close(found->second);
        held.erase(found);
    }
}

bool MountInfoHasDevice(const std::string& mountInfo, unsigned major, unsigned minor) {
    // The third field of each line is the mounted device's major:minor.
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, mounted;
        if (fields >> id >> parent >> mounted && mounted == device) {
            return true;
        }
    }
    return false;
}

}  // namespace aspilinux

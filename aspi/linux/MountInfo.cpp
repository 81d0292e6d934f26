// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/MountInfo.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "drive/Aspi.h"

namespace aspilinux {

namespace {

// An unreadable file gives an empty text, which lists no mount, so the caller then answers
// HOLD_IN_USE.
std::string ReadMountInfo() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

int BlockNodeBusyReason(const std::string& node) {
    struct stat status {};
    // Matches by the node's device number, not its path, so a mount made through another name of
    // the same device counts too.
    if (::stat(node.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
        MountInfoHasDevice(ReadMountInfo(), major(status.st_rdev), minor(status.st_rdev))) {
        return aspi::HOLD_MOUNTED;
    }
    return aspi::HOLD_IN_USE;
}

bool MountInfoHasDevice(const std::string& mountInfo, unsigned major, unsigned minor) {
    // The third field of each line is the mounted device's major:minor.
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, mounted;
        // Compares the whole field: for 11:1, a line starting "36 25 11:1" matches but "36 25
        // 11:10" does not. Lines with under three fields are passed over.
        if (fields >> id >> parent >> mounted && mounted == device) {
            return true;
        }
    }
    return false;
}

}  // namespace aspilinux

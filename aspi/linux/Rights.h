// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "aspi/linux/Sysfs.h"

namespace aspilinux {

enum class RightsVerdict {
    Allowed,         // vendor commands can reach an optical drive
    NoOpticalDrive,  // the kernel knows no CD/DVD or write-once device
    Refused,         // there are optical drives, but the kernel would refuse this process
};

// What decides whether this process may send vendor commands, with what the program needs to
// say how to get the right. Only the nodes of optical drives count: a disk's writable
// /dev/sgN grants nothing here.
struct RightsFacts {
    RightsVerdict verdict = RightsVerdict::NoOpticalDrive;
    bool rawIo = false;      // the process has CAP_SYS_RAWIO
    bool sgMissing = false;  // an optical drive has no SCSI generic node (sg not loaded)
    // Allowed: the SCSI generic node that is open to this process (empty with CAP_SYS_RAWIO).
    // Refused: the first optical drive's SCSI generic node, else its block node.
    std::string node;
    // Refused: the group that owns node, when it is not root's and this process is not in it.
    std::string group;
};

// Whether this process may open the node read-write.
using NodeAccess = std::function<bool(const std::string& node)>;

RightsFacts DecideRights(bool rawIo, const NodeAccess& mayOpen, const SystemTree& tree = {});
// For this process on this machine.
RightsFacts DecideRights();

}  // namespace aspilinux

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace aspilinux {

// Why an exclusive open of a CD/DVD block node failed with EBUSY: aspi::HOLD_MOUNTED when its
// disc is mounted (in this process's view of the mounts), else aspi::HOLD_IN_USE.
int BlockNodeBusyReason(const std::string& node);

// Whether /proc/self/mountinfo text lists a mount of the block device major:minor.
bool MountInfoHasDevice(const std::string& mountInfo, unsigned major, unsigned minor);

}  // namespace aspilinux

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "aspi/linux/Adapters.h"

namespace aspilinux {

// The drives held for a flash: each one's CD/DVD block node open read-write and exclusive. The
// sr driver then stops the kernel's own media polling of the drive, no one can mount it, and
// no other program can hold it, until the node is closed again.
class DriveHolds {
  public:
    DriveHolds() = default;
    // Closes what is still held: unloading the library ends every hold.
    ~DriveHolds();
    DriveHolds(const DriveHolds&) = delete;
    DriveHolds& operator=(const DriveHolds&) = delete;

    // One of aspi::HOLD_*. A drive without a block node has nothing to hold: HOLD_TAKEN.
    int Hold(const ScsiAddress& address);
    void Release(const ScsiAddress& address);

  private:
    std::mutex lock;
    std::map<std::string, int> held;  // block node, descriptor
};

// Whether /proc/self/mountinfo text lists a mount of the block device major:minor.
bool MountInfoHasDevice(const std::string& mountInfo, unsigned major, unsigned minor);

}  // namespace aspilinux

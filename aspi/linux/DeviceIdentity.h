// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "aspi/linux/Adapters.h"
#include "aspi/linux/Sysfs.h"

namespace aspilinux {

// What tells one SCSI device of the system from another: its device in sysfs (which names the
// host it hangs off, so a drive plugged in again or in its place is another one), its place in
// the SCSI tree and its nodes with their device numbers.
struct DeviceIdentity {
    ScsiAddress address;
    std::string sysfsDevice;  // the device's own folder under /sys/devices
    // That folder's inode: sysfs never gives one twice, so a device put in the place of another,
    // at the same path with the same nodes, still has another.
    std::uint64_t sysfsInode = 0;
    std::string sgNode;     // e.g. "/dev/sg1"; empty when it has none
    std::string sgDevice;   // its device number, "major:minor"
    std::string blockNode;  // e.g. "/dev/sr0"
    std::string blockDevice;
    bool operator==(const DeviceIdentity&) const = default;
};

// The device at address as sysfs shows it now; nothing when there is none.
std::optional<DeviceIdentity> IdentityAt(const ScsiAddress& address, const SystemTree& tree = {});

// The device behind open descriptors of its nodes (-1 for a node that is not open), found from
// the descriptors' own device numbers: whatever now sits at the address, this is the device the
// descriptors reach. Nothing when they reach no SCSI device, or two different ones.
std::optional<DeviceIdentity> IdentityOfOpenNodes(int sgFd, const std::string& sgNode, int blockFd,
                                                  const std::string& blockNode,
                                                  const SystemTree& tree = {});

}  // namespace aspilinux

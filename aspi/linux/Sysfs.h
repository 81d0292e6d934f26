// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "aspi/linux/Adapters.h"

namespace aspilinux {

// What the kernel's SCSI tree in sysfs says about hosts and devices right now.
std::vector<unsigned> ListScsiHosts();
std::vector<ScsiAddress> ListScsiDevices();

// The host's driver name ("virtio_scsi", "ahci"), empty when unknown.
std::string HostDriverName(unsigned host);
// The host's own SCSI id, when it has one.
std::optional<unsigned> HostOwnId(unsigned host);

// The peripheral device type of a device, or nothing when there is no such device.
std::optional<unsigned> DeviceType(const ScsiAddress& address);
bool DeviceExists(const ScsiAddress& address);

// The device's SCSI generic node in /dev (/dev/sgN), empty when the sg driver gave it none.
std::string GenericNode(const ScsiAddress& address);
// The device's block node (/dev/srN for a CD/DVD drive), empty when it has none.
std::string BlockNode(const ScsiAddress& address);
// The node requests go to: the SCSI generic node, else the block node (/dev/srN). Empty when
// the device has neither.
std::string DeviceNode(const ScsiAddress& address);

}  // namespace aspilinux

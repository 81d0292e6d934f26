// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "aspi/linux/Adapters.h"

namespace aspilinux {

// Where sysfs and the device nodes are: the system's own, or a stand-in tree a test builds.
struct SystemTree {
    std::filesystem::path sys = "/sys";
    std::filesystem::path dev = "/dev";
};

// A sysfs attribute's one line of text, trailing blanks cut; nothing when it can't be read.
std::optional<std::string> ReadAttribute(const std::filesystem::path& path);
// The first entry of a device's node folder (its "scsi_generic" or "block") that is a plain node
// name, letters and digits only; empty when there is none.
std::string FirstNodeName(const std::filesystem::path& dir);
// A device's folder in sysfs: /sys/bus/scsi/devices/H:C:T:L.
std::filesystem::path DeviceDir(const ScsiAddress& address, const SystemTree& tree = {});

// What the kernel's SCSI tree in sysfs says about hosts and devices right now.
std::vector<unsigned> ListScsiHosts();
std::vector<ScsiAddress> ListScsiDevices(const SystemTree& tree = {});

// The host's driver name ("virtio_scsi", "ahci"), empty when unknown.
std::string HostDriverName(unsigned host);
// The host's own SCSI id, when it has one.
std::optional<unsigned> HostOwnId(unsigned host);

// The peripheral device type of a device, or nothing when there is no such device.
std::optional<unsigned> DeviceType(const ScsiAddress& address, const SystemTree& tree = {});
bool DeviceExists(const ScsiAddress& address);

// The device's SCSI generic node in /dev (/dev/sgN), empty when the sg driver gave it none.
std::string GenericNode(const ScsiAddress& address, const SystemTree& tree = {});
// The device's block node (/dev/srN for a CD/DVD drive), empty when it has none.
std::string BlockNode(const ScsiAddress& address, const SystemTree& tree = {});
// The nodes requests may go to, tried in this order: the SCSI generic node, which passes every
// command, then the block node. Either is empty when the device has none.
struct NodeChoices {
    std::string sg;
    std::string block;
    bool Empty() const { return sg.empty() && block.empty(); }
};
NodeChoices DeviceNodeChoices(const ScsiAddress& address);

}  // namespace aspilinux

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where a drive sits in the system, as the ASPI library knows it: its place in the SCSI tree,
// its device nodes with their device numbers and its device folder in sysfs.
struct DriveLocation {
    unsigned host = 0;
    unsigned channel = 0;
    unsigned target = 0;
    unsigned lun = 0;
    std::string sgNode;     // e.g. "/dev/sg1"; empty when there is none
    std::string sgDevice;   // its device number, "major:minor"
    std::string blockNode;  // e.g. "/dev/sr0"; empty when there is none
    std::string blockDevice;
    std::string sysfsDevice;  // e.g. "/sys/devices/pci0000:00/.../2:0:0:0"
    // The inode of that folder: a device put in the place of another, at the same path and with
    // the same nodes, still has another.
    std::uint64_t sysfsInode = 0;
    bool operator==(const DriveLocation&) const = default;
};

// What tells one drive from another: its identification text and, where the library knows it,
// its location. A flash writes only to a drive whose identity is the one the user was shown.
struct DriveIdentity {
    std::string text;
    std::optional<DriveLocation> location;
    bool operator==(const DriveIdentity&) const = default;
};

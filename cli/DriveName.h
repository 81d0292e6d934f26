// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/DriveAccess.h"

// A drive as a user names it to `--drive`, in the forms copied from elsewhere: the address
// `morvellan-cli list` shows (0:1:0 or <0:1:0>), lsscsi's place in the SCSI tree (2:0:1:0 or
// [2:0:1:0]) or a device node (/dev/sr0, /dev/sg1, or a link to one such as /dev/cdrom).
struct DriveName {
    enum class Form { Address, ScsiPlace, DeviceNode };
    Form form = Form::Address;
    // Address: adapter, target, lun; ScsiPlace: host, channel, target, lun.
    std::vector<unsigned> numbers;
    std::string node;  // DeviceNode
};

// Nothing when the text is none of the forms, or a number does not fit its field.
std::optional<DriveName> ParseDriveName(std::string_view text);

// One drive of the table, as much as the ASPI library tells of it.
struct ListedDrive {
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::optional<CDriveAccess::Location> location;
};

// Which of the listed drives the name names: its position in the list, or the words that say
// why none matches. A node is compared by its device number where the files exist (a link
// names its device), else by its path.
struct NamedDriveMatch {
    std::optional<std::size_t> position;
    std::string refusal;
};
NamedDriveMatch MatchDriveName(const DriveName& name, const std::vector<ListedDrive>& drives);

// The slot of the scanned drive table that the name names; else nothing, and refusal says why.
std::optional<std::uint8_t> FindNamedDrive(const CDriveAccess& drives, const DriveName& name,
                                           std::string& refusal);

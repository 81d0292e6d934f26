// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "aspi/linux/Adapters.h"
#include "aspi/linux/Sysfs.h"

namespace aspilinux {

// One sysfs setting that can put a drive to sleep: its file, what it says now, and whether this
// process may write it.
struct PowerSetting {
    std::string file;
    std::string value;
    bool changeable = false;
};

// What could put the drive at address to sleep, or reset its link, while it takes its firmware:
// the SATA host's link power management (libata hosts alone have the file), and the device's
// runtime power management.
struct DrivePower {
    std::optional<PowerSetting> linkPolicy;  // .../scsi_host/hostN/link_power_management_policy
    std::optional<PowerSetting> runtimePm;   // .../H:C:T:L/power/control
};
DrivePower PowerOf(const ScsiAddress& address, const SystemTree& tree = {});

// The values that keep a drive awake.
constexpr const char* FullLinkPower = "max_performance";
constexpr const char* NoRuntimeSuspend = "on";

// A setting changed for a flash, to be set back afterwards.
struct ChangedSetting {
    std::string file;
    std::string before;
};
// Sets whatever of power this process may to the values that keep the drive awake, and gives
// what it changed.
std::vector<ChangedSetting> KeepAwake(const DrivePower& power);
// Writes the earlier values back.
void SetBack(const std::vector<ChangedSetting>& changed);

}  // namespace aspilinux

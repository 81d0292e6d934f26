// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive/DriveAccess.h"

// One slot of the drive table as `morvellan-cli list` shows it.
struct DriveReport {
    std::uint8_t index = 0;
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::string text;
    std::string label;               // as the window's drive list shows it
    std::optional<bool> compatible;  // empty when the drive was not probed
    bool busy = false;               // another program holds it: nothing was sent to it
    bool emulated = false;
    // [host:channel:target:lun] and the device nodes; empty when the library cannot tell.
    std::optional<CDriveAccess::Location> location;
};

// One slot of the drive table; probed when probe is set, but for a drive that another program
// holds.
DriveReport ReportDrive(CDriveAccess& driveAccess, std::uint8_t driveIndex, bool probe);

// The whole drive table in table order; each drive probed when probe is set, but for one that
// another program holds.
std::vector<DriveReport> ReportDrives(CDriveAccess& driveAccess, bool probe);

std::string DriveReportJson(const std::vector<DriveReport>& drives);
std::string DriveReportText(const std::vector<DriveReport>& drives);

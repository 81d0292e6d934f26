#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/EmulatorConfig.h"
#include "tests/support/TempDir.h"

// One emulated drive at <0:0:0> on one adapter, for one test. The emulator library reads the
// configuration named by MORVELLAN_EMULATOR when the program opens it.
struct EmulatedDrive {
    std::string product = "DVD DD DW1640";
    bool compatible = true;
    std::optional<std::vector<int>> turSense;  // key, ASC, ASCQ
    std::optional<int> failBlock;
    std::optional<int> pendingMs;
};

// The emulator's files, and where the drive keeps the image of a completed flash.
struct EmulatedDriveFiles : EmulatorFiles {
    std::string flashFile;
};

// Writes the drive's configuration into folder.
EmulatedDriveFiles WriteEmulatedDrive(const TempDir& folder, const EmulatedDrive& drive);

// Writes the configuration into folder and points this process's MORVELLAN_EMULATOR at it.
EmulatedDriveFiles UseEmulatedDrive(const TempDir& folder, const EmulatedDrive& drive);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cli/DriveName.h"
#include "drive/RequestTrace.h"
#include "flash/FlashProcedure.h"

// What `morvellan-cli flash` was asked to do.
struct FlashRequest {
    std::string file;
    DriveName drive;         // --drive
    bool confirmed = false;  // --yes
    bool json = false;
    bool disableDriveChecking = false;
    bool crossFlash = false;  // firmware for another model than the drive's may be flashed
    std::uint32_t blockWriteLimit = FlashOptions{}.blockWriteLimit;  // --timeout, seconds
    bool dryRun = false;  // every step up to the first block write, and nothing that changes
};

// Exit statuses of `morvellan-cli flash`.
constexpr int ExitFlashed = 0;
constexpr int ExitDriveUnchanged = 1;  // refused or failed before any block write was sent
constexpr int ExitNotConfirmed = 2;    // also a usage error
constexpr int ExitPartlyFlashed = 3;   // a block write was sent and the flash did not complete

// Loads the file, finds and checks the drive, asks for confirmation, flashes, and prints the
// result on standard output; progress and notes go to standard error. trace, when given, sees
// every SCSI request. Returns the exit status.
int RunFlash(const FlashRequest& request, RequestTrace* trace);

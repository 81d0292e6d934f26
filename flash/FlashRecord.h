// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "drive/DriveAccess.h"
#include "firmware/FirmwareImage.h"
#include "flash/FlashProcedure.h"
#include "platform/system/FlashHistory.h"

// One flash attempt in the flash history, the same for the window and morvellan-cli. Made before
// FlashFirmware, so that an attempt that never ends (the program killed) is still on record.
class FlashRecord {
  public:
    FlashRecord(const std::string& program, const std::string& file, const CDriveAccess& drive,
                std::uint8_t driveIndex, const FirmwareImage& image);
    // Called from the write guard's WritesBegin, once signals are held off and before the first
    // block write: on disk when it returns, so that an attempt that never ends says whether
    // blocks may have been written.
    void WritesBegin();
    void Outcome(const FlashOutcome& outcome);

  private:
    FlashHistoryEntry entry;
};

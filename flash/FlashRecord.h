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
    void Outcome(const FlashOutcome& outcome);

  private:
    FlashHistoryEntry entry;
};

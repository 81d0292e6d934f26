// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A drive as the window lists it.
struct DriveOnList {
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::string text;  // its identification bytes
};

// The last flash attempt the history has on a listed drive, when it did not finish: the program
// ended before its outcome, or it failed once the block writes had begun.
struct UnfinishedFlash {
    std::string label;  // the drive as the list shows it
    std::string file;   // the firmware file's path, as its bytes
    // The block writes had begun, or the record is too old to tell: the drive may hold part of
    // the new firmware.
    bool mayHoldPart = true;
};

// From the history's lines, for each drive in drives, in their order. An attempt belongs to a
// drive by its address and identification text, and a rehearsal on emulated drives only to
// emulated ones (drivesAreEmulated). Lines that are not records are passed over.
std::vector<UnfinishedFlash> UnfinishedFlashes(std::string_view history,
                                               const std::vector<DriveOnList>& drives,
                                               bool drivesAreEmulated);

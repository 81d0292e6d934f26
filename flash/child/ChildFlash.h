// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

#include "firmware/FirmwareImage.h"
#include "flash/FlashProcedure.h"
#include "flash/FlasherOutcome.h"
#include "flash/child/FlasherRequest.h"

// How the flasher is started: directly, as this program's user, or through pkexec.
struct FlasherStart {
    // When not empty, pkexec: it runs the flasher as root once an administrator has agreed, and
    // only the flasher, with nothing of this program's environment.
    std::filesystem::path pkexec;
    // The flasher sends the drive list's identification probes before the flash, which this
    // program could not send itself.
    bool identifyDrive = false;
};

// Where the window's flasher is installed: beside the ASPI library, in the folder the program's
// RUNPATH names.
std::filesystem::path FlasherBesideProgram();

// Runs the flash procedure in the flasher, a process of its own with no display and its own
// session, on a sealed copy of image's bytes; reports its steps to observer as they come, exactly
// as the procedure would in this process. The flasher holds the shutdown lock for the writes and
// records the attempt (of file) in the flash history. While it runs, the signals that would stop
// this program are ignored, and the wait keeps the window painted as a drive request does.
// A flasher that ends without an outcome after its first block write, or whose reports disagree
// with the image (its block count, the blocks it wrote), counts as a failed block.
// The flasher writes only to the drive with the identity the window showed in its warning.
ChildFlashOutcome FlashInChild(const std::filesystem::path& flasher, const std::string& file,
                               const FirmwareImage& image, const DriveAddress& drive,
                               const DriveIdentity& identity, bool disableDriveChecking,
                               FlashObserver& observer, const FlasherStart& start = {});

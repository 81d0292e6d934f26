// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "flash/FlashProcedure.h"

// Why a flash in the flasher came to no outcome of the flash procedure. In each case no block
// write was sent.
enum class FlasherFailure {
    None,
    NotStarted,  // the image could not be handed over or the flasher could not be started
    NoAspi,      // the flasher could not open the ASPI library
    NoDrive,     // the flasher found no drive at the address
    EndedEarly,  // the flasher ended before it began the block writes
    // The drive failed the drive list's identification, which the flasher sent for the window.
    NotCompatible,
    Emulated,   // run as root, the flasher found emulated drives
    NoConsent,  // pkexec did not run the flasher: no administrator agreed, or it could not ask
    // Before the start, as root: pkexec is not installed; the flasher is not the one that
    // Morvellan's polkit action names.
    NoPkexec,
    NotInstalledFlasher,
};

struct ChildFlashOutcome {
    FlashOutcome flash;  // meaningful when failure is None
    FlasherFailure failure = FlasherFailure::None;
    // For NotStarted, EndedEarly, NoConsent, NoPkexec and NotInstalledFlasher: what happened, in
    // words.
    std::string detail;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "drive/DriveHold.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ResultCode.h"
#include "flash/FlashProcedure.h"
#include "platform/winapi/File.h"

// The texts the window and morvellan-cli show a user about firmware files and flashes.

// The one fixed text of each result code; "Unknown error." for any other value.
std::string ResultMessage(ResultCode code);

// What a user is told of a load: the code's text, or the words of a failure no code covers.
std::string OutcomeText(const LoadOutcome& outcome);

// Why a flash was refused when the drive could not be held for it, and what to do.
std::string HoldRefusalText(DriveHold hold);

// A file that could not be opened, in the file layer's words, as a sentence.
std::string FileErrorText(const winapi::CFile& file);

// The result code of a flash that ended so, or the words where no code fits (too large, the
// drive not held).
LoadOutcome FlashOutcomeResult(const FlashOutcome& outcome);

// The caption of the last warning before a flash, and the warning: the drive's name and revision
// (DriveNameText and DriveRevisionText of its identification text), the firmware's model and
// version from its header.
constexpr const char* ConfirmationCaption = "Last warning before flashing.. ";
std::string ConfirmationText(const std::string& driveName, const std::string& driveRevision,
                             const std::string& model, const std::string& version);

// What to do once a block write was sent and the flash did not complete.
constexpr const char* PartialFlashAdvice =
    "The drive may hold part of the new firmware: do not restart or power off; flash again at "
    "once.";

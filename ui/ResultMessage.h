#pragma once

#include <string>

#include "drive/DriveHold.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ResultCode.h"

// The one fixed text of each result code; "Unknown error." for any other value.
std::string ResultMessage(ResultCode code);

// What a user is told of a load: the code's text, or the words of a failure no code covers.
std::string OutcomeText(const LoadOutcome& outcome);

// Why a flash was refused when the drive could not be held for it, and what to do.
std::string HoldRefusalText(DriveHold hold);

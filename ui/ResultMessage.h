#pragma once

#include <string>

#include "firmware/FirmwareImage.h"
#include "firmware/ResultCode.h"
#include "flash/FlashProcedure.h"
#include "flash/child/ChildFlash.h"

// The one fixed text of each result code; "Unknown error." for any other value.
std::string ResultMessage(ResultCode code);

// What a user is told of a load: the code's text, or the words of a failure no code covers.
std::string OutcomeText(const LoadOutcome& outcome);

// How a flash ended, as the result code or the words the user is told.
LoadOutcome OutcomeOfFlash(const FlashOutcome& outcome);

// What the user is told when the flasher could not run the flash; detail says what happened.
std::string FlasherFailureText(FlasherFailure failure, const std::string& detail);

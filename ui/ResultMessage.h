#pragma once

#include <string>

#include "firmware/FirmwareImage.h"
#include "firmware/ResultCode.h"

// The one fixed text of each result code; "Unknown error." for any other value.
std::string ResultMessage(ResultCode code);

// What a user is told of a load: the code's text, or the words of a failure no code covers.
std::string OutcomeText(const LoadOutcome& outcome);

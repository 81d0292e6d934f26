// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "firmware/ResultCode.h"

// How a load or a flash ended, as the user is told: a result code, or, where no code fits (the
// file could not be read, the image is empty or too large to flash, the drive was not held),
// words of our own that name the cause. The flash procedure's own outcome, with the block and
// the drive's answer, is FlashOutcome; OutcomeOf gives this one from it.
struct Outcome {
    std::optional<ResultCode> code;
    std::string problem;  // set exactly when code is empty
    // Beside a load failure's code: what in the file made it fail, e.g. "4960 bytes is not a
    // whole number of 16384-byte blocks". Empty on success and beside problem.
    std::string reason = {};

    bool Loaded() const { return code == result::FirmwareLoaded; }
};

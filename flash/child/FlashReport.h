// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flash/FlashProcedure.h"

// What the flasher tells the window, one line per step, in the order the steps happen.
enum class ReportKind {
    ImageAccepted,  // count: the image's blocks
    WritesBegin,    // the drive checks passed; the first block write follows
    BlockWritten,   // count: blocks the drive has accepted so far
    Outcome,        // outcome: how the flash ended; always the last line
    Refused,  // refusal: the flasher could not flash at all; nothing was sent to change the drive
};

// Why the flasher could not run the flash.
enum class FlasherRefusal {
    BadImage,  // the image it was handed is not whole blocks or could still change
    NoAspi,    // the ASPI library could not be opened
    NoDrive,   // no drive at the address it was given
    // Run as root through pkexec, it found emulated drives: a library it must not trust as root.
    Emulated,
    // The drive failed the identification probes the drive list sends, which the flasher sent
    // for a window that could not.
    NotCompatible,
};

struct FlashReport {
    ReportKind kind = ReportKind::Outcome;
    std::uint32_t count = 0;
    FlashOutcome outcome;
    FlasherRefusal refusal = FlasherRefusal::BadImage;
};

// One report as a line of text, ending in a line feed.
std::string EncodeReport(const FlashReport& report);
// The report a line (without its line feed) holds, or nothing when it is not one exactly.
std::optional<FlashReport> DecodeReport(std::string_view line);

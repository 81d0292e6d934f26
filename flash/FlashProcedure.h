// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "drive/DriveAccess.h"
#include "drive/DriveIdentity.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ResultCode.h"

// How a flash ended. Only BlockFailed and LastBlockUnanswered come after a block write was sent.
enum class FlashResult {
    Flashed,
    NoFirmware,
    ChecksumMismatch,
    TooLarge,
    NotHeld,
    DriveChanged,
    NotReady,
    NotCompatible,
    BlockFailed,
    LastBlockUnanswered,
    // A dry run: every check before the first block write passed, and none was sent.
    ReadyToWrite,
};

struct FlashOutcome {
    FlashResult result = FlashResult::NoFirmware;
    // Blocks the drive accepted; on BlockFailed the failing block's index; on
    // LastBlockUnanswered the blocks before the last one.
    std::uint32_t blocksWritten = 0;
    // The readiness code the drive gave, for NotReady.
    std::uint32_t readiness = 0;
    // Why the drive could not be held, for NotHeld.
    DriveHold hold = DriveHold::Held;
    // How the request that ended the flash ended, its sense included: for NotReady,
    // NotCompatible, BlockFailed and LastBlockUnanswered.
    DriveAnswer answer = {};
    // Requests sent again because the drive had not carried them out.
    std::uint32_t repeated = 0;

    // True when the drive may hold part of the new firmware.
    bool BlockWriteSent() const {
        return result == FlashResult::BlockFailed || result == FlashResult::LastBlockUnanswered;
    }
};

// The result code of a flash that ended so; none for TooLarge, which no code covers.
std::optional<ResultCode> FlashResultCode(FlashResult result);

// The result's name where it is written down (the flash history, the flasher's reports); empty
// for a value that names no result.
std::string_view FlashResultName(FlashResult result);

// A request of the flash that the drive did not carry out (a unit attention, BUSY), sent again.
struct RepeatedRequest {
    enum class Kind { Readiness, VendorProbe, CapabilitiesProbe, BlockWrite };
    Kind kind = Kind::Readiness;
    std::uint32_t block = 0;  // for BlockWrite: its index, counted from 0
    unsigned attempt = 0;     // the repetition about to be sent: 1 to MaxRepetitions
    DriveAnswer answer;       // how the request before it ended
};
constexpr unsigned MaxRepetitions = 3;

// What the flash tells whoever shows it: it never asks, never waits and never stops the flash.
class FlashObserver {
  public:
    virtual ~FlashObserver() = default;
    // The image passed its checks; the drive checks and blockCount block writes follow.
    virtual void ImageAccepted(std::uint32_t blockCount) = 0;
    // Block blocksWritten - 1 was accepted by the drive.
    virtual void BlockWritten(std::uint32_t blocksWritten) = 0;
    // The drive did not carry out a request; it is sent once more.
    virtual void RequestRepeated(const RepeatedRequest& repeated) = 0;
};

// How a flash is run: with the drive probes unless disableDriveChecking, the time a block write
// may take before the drive counts as having stopped answering, and whether it stops before the
// first block write.
struct FlashOptions {
    bool disableDriveChecking = false;
    std::uint32_t blockWriteLimit = 300;  // seconds, as sg_write_buffer gives a download
    // Everything up to the first block write, and nothing that could change the drive.
    bool dryRun = false;
};

// Held from just before the first block write until the last has ended: what must not happen
// to a drive with half its firmware (the computer shut down, the program stopped) is kept off.
class FlashWriteGuard {
  public:
    virtual ~FlashWriteGuard() = default;
    virtual void WritesBegin() = 0;
    virtual void WritesEnd() = 0;
};

// The one flash procedure: the image checks, the readiness test, the drive probes unless
// drive checking is off, and the block writes in order, stopping at the first that fails. The
// drive is held from before the readiness test until the outcome; a drive that cannot be held,
// or whose identity once held is not expected (the drive the user was warned about), is
// refused before anything is sent to it. A request the drive did not carry out (it answered
// with a unit attention, or BUSY) is sent again, up to MaxRepetitions times, a moment apart.
FlashOutcome FlashFirmware(CDriveAccess& drive, std::uint8_t driveIndex, const FirmwareImage& image,
                           const DriveIdentity& expected, const FlashOptions& options,
                           FlashObserver& observer, FlashWriteGuard& guard);

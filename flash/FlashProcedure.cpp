// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/FlashProcedure.h"

#include <chrono>
#include <thread>

namespace {

// Readiness codes that let a flash go on: ready, and no disc in the drive.
constexpr std::uint32_t Ready = 0;
constexpr std::uint32_t MediumNotPresent = 0x023A00;
constexpr std::uint8_t CheckCondition = 0x02;
constexpr std::uint8_t StatusBusy = 0x08;
constexpr std::uint8_t UnitAttention = 0x06;
// Between a request the drive did not carry out and the same one again: long enough for a
// drive that was busy, short beside a flash.
constexpr std::chrono::milliseconds RepetitionPause{500};

// The drive did not carry the request out: by SCSI a command that gets a unit attention or
// BUSY was not executed, and the same one may be sent again.
bool NotCarriedOut(const DriveAnswer& answer) {
    return answer.sent && answer.status != aspi::SS_COMP &&
           (answer.targetStatus == StatusBusy ||
            (answer.HasSense() && answer.SenseKey() == UnitAttention));
}

RepeatedRequest Repetition(RepeatedRequest::Kind kind, std::uint32_t block = 0) {
    RepeatedRequest repeated;
    repeated.kind = kind;
    repeated.block = block;
    return repeated;
}

// Sends a request until the drive has carried it out, at most MaxRepetitions times again;
// send gives whether it succeeded.
template <typename Send>
bool Repeating(CDriveAccess& drive, RepeatedRequest what, std::uint32_t& repeated,
               FlashObserver& observer, Send send) {
    for (unsigned attempt = 1;; ++attempt) {
        const bool done = send();
        if (done || attempt > MaxRepetitions || !NotCarriedOut(drive.LastAnswer())) {
            return done;
        }
        what.attempt = attempt;
        what.answer = drive.LastAnswer();
        observer.RequestRepeated(what);
        ++repeated;
        std::this_thread::sleep_for(RepetitionPause);
    }
}

// The block writes may take their own time; every other request the library's default.
class BlockWriteLimit {
  public:
    BlockWriteLimit(CDriveAccess& drive, std::uint8_t driveIndex, std::uint32_t seconds)
        : drive(drive), driveIndex(driveIndex) {
        drive.SetRequestLimit(driveIndex, seconds);
    }
    ~BlockWriteLimit() { drive.SetRequestLimit(driveIndex, 0); }
    BlockWriteLimit(const BlockWriteLimit&) = delete;
    BlockWriteLimit& operator=(const BlockWriteLimit&) = delete;

  private:
    CDriveAccess& drive;
    std::uint8_t driveIndex;
};

// The drive itself answered the request: GOOD, or CHECK CONDITION with the sense it sent. A
// request that failed on the way (no status, BUSY, a transport fault) tells nothing of the drive,
// though its readiness code reads as ready.
bool DriveAnswered(const DriveAnswer& answer) {
    return answer.sent && (answer.status == aspi::SS_COMP ||
                           (answer.targetStatus == CheckCondition && answer.HasSense()));
}

class HeldGuard {
  public:
    explicit HeldGuard(FlashWriteGuard& guard) : guard(guard) { guard.WritesBegin(); }
    ~HeldGuard() { guard.WritesEnd(); }
    HeldGuard(const HeldGuard&) = delete;
    HeldGuard& operator=(const HeldGuard&) = delete;

  private:
    FlashWriteGuard& guard;
};

// Lets go of the drive when the flash ends, however it ends.
class HeldDrive {
  public:
    HeldDrive(CDriveAccess& drive, std::uint8_t driveIndex)
        : drive(drive), driveIndex(driveIndex), hold(drive.HoldDrive(driveIndex)) {}
    ~HeldDrive() {
        if (hold == DriveHold::Held) {
            drive.ReleaseDrive(driveIndex);
        }
    }
    HeldDrive(const HeldDrive&) = delete;
    HeldDrive& operator=(const HeldDrive&) = delete;

    DriveHold Hold() const { return hold; }

  private:
    CDriveAccess& drive;
    std::uint8_t driveIndex;
    DriveHold hold;
};

FlashOutcome Ended(FlashResult result, std::uint32_t blocksWritten = 0) {
    return {result, blocksWritten, 0, DriveHold::Held};
}

// A flash the drive ended: what it answered to the request that failed.
FlashOutcome Refused(FlashResult result, const CDriveAccess& drive, std::uint32_t blocksWritten = 0,
                     std::uint32_t readiness = 0) {
    FlashOutcome outcome = Ended(result, blocksWritten);
    outcome.readiness = readiness;
    outcome.answer = drive.LastAnswer();
    return outcome;
}

}  // namespace

std::optional<ResultCode> FlashResultCode(FlashResult result) {
    switch (result) {
        case FlashResult::Flashed:
            return result::FirmwareFlashed;
        case FlashResult::NoFirmware:
            return result::NoFirmware;
        case FlashResult::ChecksumMismatch:
            return result::ChecksumMismatch;
        case FlashResult::TooLarge:
        case FlashResult::NotHeld:
        case FlashResult::DriveChanged:
            return std::nullopt;
        case FlashResult::NotReady:
            return result::NotReady;
        case FlashResult::NotCompatible:
            return result::NotCompatible;
        case FlashResult::BlockFailed:
            return result::FlashFailed;
        case FlashResult::LastBlockUnanswered:
        case FlashResult::ReadyToWrite:
            return std::nullopt;
    }
    return result::FlashFailed;
}

std::string_view FlashResultName(FlashResult result) {
    switch (result) {
        case FlashResult::Flashed:
            return "flashed";
        case FlashResult::NoFirmware:
            return "noFirmware";
        case FlashResult::ChecksumMismatch:
            return "checksumMismatch";
        case FlashResult::TooLarge:
            return "tooLarge";
        case FlashResult::NotHeld:
            return "notHeld";
        case FlashResult::DriveChanged:
            return "driveChanged";
        case FlashResult::NotReady:
            return "notReady";
        case FlashResult::NotCompatible:
            return "notCompatible";
        case FlashResult::BlockFailed:
            return "blockFailed";
        case FlashResult::LastBlockUnanswered:
            return "lastBlockUnanswered";
        case FlashResult::ReadyToWrite:
            return "readyToWrite";
    }
    return {};
}

FlashOutcome FlashFirmware(CDriveAccess& drive, std::uint8_t driveIndex, const FirmwareImage& image,
                           const DriveIdentity& expected, const FlashOptions& options,
                           FlashObserver& observer, FlashWriteGuard& guard) {
    // An image of no blocks is no firmware: flashing it would send nothing and report success.
    if (!image.imageBytes || !image.blockTable || image.blockCount == 0) {
        return Ended(FlashResult::NoFirmware);
    }
    if (image.ComputeChecksum() != image.storedChecksum) {
        return Ended(FlashResult::ChecksumMismatch);
    }
    // The loader refuses such an image already; a block write cannot describe one.
    if (image.blockCount > MaxFlashBlocks) {
        return Ended(FlashResult::TooLarge);
    }
    observer.ImageAccepted(image.blockCount);

    const HeldDrive held(drive, driveIndex);
    if (held.Hold() != DriveHold::Held) {
        return {FlashResult::NotHeld, 0, 0, held.Hold()};
    }
    // Held, the drive is the one its nodes reach until the hold ends: it must be the one the
    // user was warned about.
    if (drive.Identity(driveIndex) != expected) {
        return Ended(FlashResult::DriveChanged);
    }
    std::uint32_t repeated = 0;
    const auto refused = [&](FlashResult result, std::uint32_t blocks, std::uint32_t readiness) {
        FlashOutcome outcome = Refused(result, drive, blocks, readiness);
        outcome.repeated = repeated;
        return outcome;
    };
    std::uint32_t readiness = 0;
    Repeating(drive, Repetition(RepeatedRequest::Kind::Readiness), repeated, observer, [&] {
        readiness = drive.TestUnitReady(driveIndex);
        return drive.LastAnswer().status == aspi::SS_COMP;
    });
    if ((readiness != Ready && readiness != MediumNotPresent) ||
        !DriveAnswered(drive.LastAnswer())) {
        return refused(FlashResult::NotReady, 0, readiness);
    }
    if (!options.disableDriveChecking) {
        const bool answered =
            Repeating(drive, Repetition(RepeatedRequest::Kind::VendorProbe), repeated, observer,
                      [&] { return drive.ProbeVendorId1(driveIndex); }) &&
            Repeating(drive, Repetition(RepeatedRequest::Kind::CapabilitiesProbe), repeated,
                      observer,
                      [&] { return drive.ProbeCapabilitiesPage(driveIndex, FirmwareBlockSize); });
        if (!answered) {
            return refused(FlashResult::NotCompatible, 0, 0);
        }
    }

    if (options.dryRun) {
        FlashOutcome ready = Ended(FlashResult::ReadyToWrite);
        ready.repeated = repeated;
        return ready;
    }
    const HeldGuard writing(guard);
    const BlockWriteLimit limit(drive, driveIndex, options.blockWriteLimit);
    const auto count = static_cast<std::uint8_t>(image.blockCount);
    for (std::uint32_t b = 0; b < image.blockCount; ++b) {
        const bool written = Repeating(
            drive, Repetition(RepeatedRequest::Kind::BlockWrite, b), repeated, observer, [&] {
                return drive.WriteFirmwareBlock(driveIndex, image.storedChecksum,
                                                image.blockTable[b], FirmwareBlockSize,
                                                static_cast<std::uint8_t>(b), count);
            });
        if (!written) {
            // The drive took the whole image and then gave no status at all: a drive that
            // starts its new firmware at once may reset before it answers.
            const bool last = b + 1 == image.blockCount;
            return refused(last && drive.LastAnswer().NoStatusFromDrive()
                               ? FlashResult::LastBlockUnanswered
                               : FlashResult::BlockFailed,
                           b, 0);
        }
        observer.BlockWritten(b + 1);
    }
    FlashOutcome flashed = Ended(FlashResult::Flashed, image.blockCount);
    flashed.repeated = repeated;
    return flashed;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/FlashProcedure.h"

namespace {

// Readiness codes that let a flash go on: ready, and no disc in the drive.
constexpr std::uint32_t Ready = 0;
constexpr std::uint32_t MediumNotPresent = 0x023A00;
constexpr std::uint8_t CheckCondition = 0x02;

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
    }
    return {};
}

FlashOutcome FlashFirmware(CDriveAccess& drive, std::uint8_t driveIndex, const FirmwareImage& image,
                           const DriveIdentity& expected, bool disableDriveChecking,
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
    const std::uint32_t readiness = drive.TestUnitReady(driveIndex);
    if ((readiness != Ready && readiness != MediumNotPresent) ||
        !DriveAnswered(drive.LastAnswer())) {
        return Refused(FlashResult::NotReady, drive, 0, readiness);
    }
    if (!disableDriveChecking) {
        if (!drive.ProbeVendorId1(driveIndex) ||
            !drive.ProbeCapabilitiesPage(driveIndex, FirmwareBlockSize)) {
            return Refused(FlashResult::NotCompatible, drive);
        }
    }

    const HeldGuard writing(guard);
    const auto count = static_cast<std::uint8_t>(image.blockCount);
    for (std::uint32_t b = 0; b < image.blockCount; ++b) {
        if (!drive.WriteFirmwareBlock(driveIndex, image.storedChecksum, image.blockTable[b],
                                      FirmwareBlockSize, static_cast<std::uint8_t>(b), count)) {
            return Refused(FlashResult::BlockFailed, drive, b);
        }
        observer.BlockWritten(b + 1);
    }
    return Ended(FlashResult::Flashed, image.blockCount);
}

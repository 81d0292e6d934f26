#include "ui/ResultMessage.h"

std::string ResultMessage(ResultCode code) {
    switch (code) {
        case result::FirmwareLoaded:
            return "Firmware loaded.";
        case result::FirmwareFlashed:
            return "Firmware flashed successfully! Please restart the computer now.";
        case result::NoFirmware:
            return "Can't find firmware in file.";
        case result::CannotLoad:
            return "Can't load firmware into memory.";
        case result::ChecksumMismatch:
            return "Checksums don't match.";
        case result::NotCompatible:
            return "Not a Benq compatible drive.";
        case result::FlashFailed:
            return "Flash command failed.";
        case result::NotReady:
            return "Unit is not ready.";
        case result::NotFirmwareFile:
            return "Not a valid firmware file.";
        default:
            return "Unknown error.";
    }
}

std::string OutcomeText(const LoadOutcome& outcome) {
    return outcome.code ? ResultMessage(*outcome.code) : outcome.problem;
}

std::string HoldRefusalText(DriveHold hold) {
    switch (hold) {
        case DriveHold::Mounted:
            return "The drive's disc is mounted. Unmount it, then flash again.\n"
                   "Nothing was sent to the drive.";
        case DriveHold::InUse:
            return "Another program is using the drive. Close it, then flash again.\n"
                   "Nothing was sent to the drive.";
        case DriveHold::NoRight:
            return "Morvellan may not open the drive for writing. Give this user read-write "
                   "access to the drive, or run Morvellan as root, then flash again.\n"
                   "Nothing was sent to the drive.";
        case DriveHold::Held:
        case DriveHold::Failed:
            break;
    }
    return "The drive could not be held for the flash: it may have been disconnected. Check it, "
           "then flash again.\nNothing was sent to the drive.";
}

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

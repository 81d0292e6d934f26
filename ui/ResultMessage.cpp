/*
 * Turns result codes and flash outcomes into the sentences a user reads. A load or flash result
 * passes through OutcomeText, which takes the fixed text of its code from ResultMessage or,
 * without a code, the words carried in the outcome. FlashFailureDetail adds the drive's own answer
 * to a failed flash, and the remaining functions build warnings and refusals from the names they
 * are given. Nothing here keeps state or shows a box; callers do that.
 */
#include "ui/ResultMessage.h"

#include "drive/SenseWords.h"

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

// A set code wins and problem is then ignored. Whoever leaves the code empty must fill problem, as
// OpenFirmwareFile does when a file won't open, or the box has no words.
std::string OutcomeText(const LoadOutcome& outcome) {
    return outcome.code ? ResultMessage(*outcome.code) : outcome.problem;
}

std::string FileErrorText(const winapi::CFile& file) {
    std::string text = file.LastError();
    // The empty test must come first, since back() on an empty string is undefined. "No such file"
    // gains a full stop, a text that ends in one stays as it is, and an empty one becomes ".".
    if (text.empty() || text.back() != '.') {
        text += '.';
    }
    return text;
}

// Fills one member or the other, as OutcomeText expects: a code leaves problem empty, no code puts
// the too-large words there.
LoadOutcome FlashOutcomeResult(FlashResult result) {
    const std::optional<ResultCode> code = FlashResultCode(result);
    return code ? LoadOutcome{code, {}} : LoadOutcome{std::nullopt, TooLargeToFlashText};
}

std::string ConfirmationText(const std::string& driveName, const std::string& driveRevision,
                             const std::string& model, const std::string& version) {
    return "Close all unnecessary windows and don't touch the computer until flashing finishes. "
           "Don't forget nobody can be held responsible if something goes wrong or fails!\n\n"
           "Flashing:\n" +
           driveName + " [" + driveRevision + "]" + "\nInto:\n" + model + " [" + version + "]" +
           "\n\nAre you sure you want to flash?";
}

std::string FlashFailureDetail(const FlashOutcome& outcome, std::uint32_t blockCount) {
    const std::string answer = AnswerText(outcome.answer);
    switch (outcome.result) {
        case FlashResult::NotReady:
            return "the readiness test (TEST UNIT READY) gave " + answer;
        case FlashResult::NotCompatible:
            // Both probes end in NotCompatible, so the opcode of the last answer tells them apart:
            // 0x5A is MODE SENSE(10).
            return outcome.answer.opcode == 0x5A
                       ? "the capabilities page probe (MODE SENSE page 0x2A) failed: " + answer
                       : "the BenQ identification probe (vendor command 0xFD) failed: " + answer;
        // Blocks count from 0, so the number accepted is also the index of the refused one: after
        // 3 accepted blocks (0, 1 and 2) the text names block 3.
        case FlashResult::BlockFailed:
            return "the drive refused block " + std::to_string(outcome.blocksWritten) + " of " +
                   std::to_string(blockCount) + " (counted from 0, after accepting " +
                   std::to_string(outcome.blocksWritten) +
                   (outcome.blocksWritten == 1 ? " block" : " blocks") + "): " + answer;
        // Empty means there is no drive answer to report; ShowFlashOutcome then prints nothing to
        // standard error.
        default:
            return {};
    }
}

std::string CrossFlashRefusalText(const std::string& model, const std::string& product) {
    return "Not flashed: the firmware is for \"" + model + "\", the drive is \"" + product +
           "\". Firmware made for another model (a cross-flash) can ruin the drive; pass "
           "--cross-flash as well if that is what you mean.";
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "texts/ResultMessage.h"

#include "drive/SenseWords.h"
#include "drive/TerminalText.h"

// Turns the results of loading and flashing firmware into the sentences a user reads. OutcomeOf
// reduces a flash, or a run of the flasher, to an Outcome that holds either a result code or ready
// words, and OutcomeText makes one string of it, with ResultMessage supplying the fixed words of a
// code. LoadFailureDetail, FlashFailureDetail and FlashFailureAdvice add the cause and the next
// step beside those words, while other functions word warnings and refusals. No state is kept
// between calls: each text is built from the arguments and fixed phrases.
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

std::string OutcomeText(const Outcome& outcome) {
    // A code wins over problem, which is read only when there is no code. An Outcome built without
    // a code therefore needs its problem filled in, or the user is shown an empty text.
    return outcome.code ? ResultMessage(*outcome.code) : outcome.problem;
}

std::string HoldRefusalText(DriveHold hold) {
    switch (hold) {
        case DriveHold::Mounted:
            return "The drive's disc is mounted: unmount it, then flash again. The drive is "
                   "unchanged.";
        case DriveHold::InUse:
            return "Another program is using the drive: close it, then flash again. The drive is "
                   "unchanged.";
        case DriveHold::NoRight:
            return "Morvellan may not open the drive for writing: give this user read-write access "
                   "to the drive, or flash as root from a terminal (sudo morvellan-cli flash), "
                   "then flash again. The drive is unchanged.";
        // Both values leave the switch for the general sentence after it. There is no default
        // label, so a compiler that checks switches over enumerations can point out a DriveHold
        // added later without words of its own.
        case DriveHold::Held:
        case DriveHold::Failed:
            break;
    }
    return "The drive could not be held for the flash; it may have been disconnected: check it, "
           "then flash again. The drive is unchanged.";
}

std::string FileErrorText(const winapi::CFile& file) {
    std::string text = file.LastError();
    // The test for empty must come first, because back() on an empty string is undefined. "No such
    // file" gains a full stop, a message that already ends in one is left alone, and an empty
    // message becomes a lone full stop.
    if (text.empty() || text.back() != '.') {
        text += '.';
    }
    return text;
}

Outcome OutcomeOf(const FlashOutcome& outcome) {
    // FlashResultCode is asked first; only a result it has no code for goes on to the tests below,
    // which supply words instead.
    if (const std::optional<ResultCode> code = FlashResultCode(outcome.result)) {
        return {code, {}};
    }
    // The words for this result depend on a second field: hold says why the drive could not be
    // held.
    if (outcome.result == FlashResult::NotHeld) {
        return {std::nullopt, HoldRefusalText(outcome.hold)};
    }
    if (outcome.result == FlashResult::DriveChanged) {
        return {std::nullopt, DriveChangedText};
    }
    if (outcome.result == FlashResult::LastBlockUnanswered) {
        return {std::nullopt, LastBlockUnansweredText};
    }
    // Reached by any result that has neither a code nor a test above, so a new FlashResult without
    // a code needs its own test before this line, or it is reported as too large.
    return {std::nullopt, TooLargeToFlashText};
}

Outcome OutcomeOf(const ChildFlashOutcome& run) {
    // The flasher's own failure is looked at before run.flash: a run that failed that way is
    // described by failure and detail, and its flash result is not consulted.
    if (run.failure != FlasherFailure::None) {
        return {std::nullopt, FlasherFailureText(run.failure, run.detail)};
    }
    return OutcomeOf(run.flash);
}

std::string ConfirmationText(const std::string& driveName, const std::string& driveRevision,
                             const std::string& model, const std::string& version) {
    // Drive and firmware are set out in the same form, name and then revision in square brackets,
    // so that the two can be compared at a glance: "DW1640 [BSRB]" under "Flashing:" and again
    // under "Into:" means the same version is written once more.
    return "Close all unnecessary windows and don't touch the computer until flashing finishes. "
           "Don't forget nobody can be held responsible if something goes wrong or fails!\n\n"
           "Flashing:\n" +
           driveName + " [" + driveRevision + "]" + "\nInto:\n" + model + " [" + version + "]" +
           "\n\nAre you sure you want to flash?";
}

std::string FlasherFailureText(FlasherFailure failure, const std::string& detail) {
    switch (failure) {
        // OutcomeOf tests for None before it calls this function, so the fallback after the switch
        // answers None only for some other caller.
        case FlasherFailure::None:
            break;
        case FlasherFailure::NotStarted:
            // Here, and for EndedEarly, NoConsent and NoPkexec, detail stands in brackets in the
            // middle of a sentence, so it should be a short phrase without a full stop of its own.
            return "Can't start the flash (" + detail +
                   "). Nothing was written to the drive: check that Morvellan is installed "
                   "whole, then open the file and try again.";
        case FlasherFailure::NoAspi:
            return "Can't start the flash: the flasher could not open WNASPI32.DLL (see the "
                   "terminal). Nothing was written to the drive.";
        case FlasherFailure::NoDrive:
            return "The drive is no longer where the list shows it. Nothing was written to it: "
                   "restart Morvellan to list the drives again.";
        case FlasherFailure::EndedEarly:
            return "The flash ended before the first block was written (" + detail +
                   "). The drive is unchanged: open the file and try again.";
        case FlasherFailure::NotCompatible:
            // Borrows the fixed text of the result code, so that the two wordings cannot drift
            // apart. The detail is not shown for this failure; FlashFailureAdvice has the
            // explanation.
            return ResultMessage(result::NotCompatible);
        case FlasherFailure::Emulated:
            return "The flasher, run as root, found emulated drives where the real drives' library "
                   "belongs, "
                   "and flashed nothing: as root it flashes real drives only. Nothing was written "
                   "to any drive: reinstall Morvellan. A rehearsal on emulated drives needs no "
                   "administrator: start Morvellan on them as yourself.";
        case FlasherFailure::NoConsent:
            return "The flash did not run as root (" + detail +
                   "): no administrator agreed, or pkexec could not ask; standard error says "
                   "which. Nothing was written to the drive: open the file and try again.";
        case FlasherFailure::NoPkexec:
            return "Can't run the flash as root: pkexec is not installed (" + detail +
                   "). Nothing was written to the drive. Install pkexec (Debian's package "
                   "pkexec), or give this session access to the drive as the box at start "
                   "said, then open the file and try again.";
        case FlasherFailure::NotInstalledFlasher:
            // Unlike the cases above, detail is not bracketed here but completes the sentence
            // after the colon; the full stop is added by this text.
            return "Can't run the flash as root: " + detail +
                   ". Only the installed flasher, which Morvellan's polkit action names, runs as "
                   "root. Nothing was written to the drive: start the installed Morvellan, or "
                   "install this one, then open the file and try again.";
    }
    return "Unknown error.";
}

std::string FlashFailureDetail(const FlashOutcome& outcome, std::uint32_t blockCount) {
    const std::string answer = AnswerText(outcome.answer);
    switch (outcome.result) {
        case FlashResult::NotReady:
            return "the readiness test (TEST UNIT READY) gave " + answer;
        case FlashResult::NotCompatible:
            // Two probes can end in NotCompatible, and the opcode of the answered command tells
            // them apart: 0x5A is MODE SENSE (10), and any other opcode is put down to the vendor
            // probe.
            return outcome.answer.opcode == 0x5A
                       ? "the capabilities page probe (MODE SENSE page 0x2A) failed: " + answer
                       : "the BenQ identification probe (vendor command 0xFD) failed: " + answer;
        case FlashResult::LastBlockUnanswered:
            // blocksWritten leaves out the last block, which no answer confirmed, so one is added
            // to get its number counted from 1: 63 written of 64 gives "the last block, 64 of 64".
            return "the drive took the last block, " + std::to_string(outcome.blocksWritten + 1) +
                   " of " + std::to_string(blockCount) + ", and gave no answer: " + answer;
        case FlashResult::BlockFailed:
            // The accepted blocks have the indexes 0 to blocksWritten - 1, so blocksWritten is
            // itself the index of the refused one. With 5 accepted of 64 the text says "block 5 of
            // 64 (counted from 0, after accepting 5 blocks)"; with 1 accepted it ends in "1
            // block".
            return "the drive refused block " + std::to_string(outcome.blocksWritten) + " of " +
                   std::to_string(blockCount) + " (counted from 0, after accepting " +
                   std::to_string(outcome.blocksWritten) +
                   (outcome.blocksWritten == 1 ? " block" : " blocks") + "): " + answer;
        default:
            return {};
    }
}

std::string CrossFlashRefusalText(const std::string& model, const std::string& product) {
    return "Not flashed: the firmware is for \"" + model + "\", the drive is \"" + product +
           "\". Firmware made for another model (a cross-flash) can ruin the drive; pass "
           "--cross-flash as well if that is what you mean.";
}

namespace {
// Names a drive by its identification text and, where the system gave a location, by its SCSI
// address, sysfs path, inode and device nodes. Two drives of one model can share the
// identification text, so the location is what tells them apart. Strings go through TerminalText
// before they are printed; the numbers need no such step.
std::string IdentityText(const DriveIdentity& identity) {
    std::string text = "\"" + TerminalText(identity.text) + "\"";
    if (const std::optional<DriveLocation>& at = identity.location) {
        text += " at [" + std::to_string(at->host) + ":" + std::to_string(at->channel) + ":" +
                std::to_string(at->target) + ":" + std::to_string(at->lun) + "] " +
                TerminalText(at->sysfsDevice) + " (inode " + std::to_string(at->sysfsInode) + ", " +
                TerminalText(at->sgNode.empty() ? "-" : at->sgNode + " " + at->sgDevice) + ", " +
                TerminalText(at->blockNode.empty() ? "-" : at->blockNode + " " + at->blockDevice) +
                ")";
    }
    return text;
}
}  // namespace

std::string IdentityChangeDetail(const DriveIdentity& warnedOf, const DriveIdentity& found) {
    // A location that was known at the warning and is missing now means that nothing is left at
    // the address. If the warning had no location either, its absence proves nothing, and the
    // identity found is printed instead.
    const std::string now = warnedOf.location && !found.location
                                ? "no device of the system is there now"
                                : "the drive there is " + IdentityText(found);
    return "the last warning named " + IdentityText(warnedOf) + "; " + now;
}

std::string BusyDrivesText(const std::vector<std::string>& labels) {
    // The size is tested twice so that both halves of the sentence agree in number. An empty list
    // would give the plural wording with no drive named, so callers should pass at least one
    // label, as FillDriveList does.
    std::string text = labels.size() == 1 ? "This drive is held by another program"
                                          : "These drives are held by another program";
    text += " (a flash may be under way there), so nothing was sent to ";
    text += labels.size() == 1 ? "it and it is" : "them and they are";
    text += " left out of the list:\n";
    for (const std::string& label : labels) {
        text += "\n" + label;
    }
    return text + "\n\nRestart Morvellan once that program has ended.";
}

std::string RepeatedRequestText(const RepeatedRequest& repeated) {
    // Stays empty for a kind without a case, which would leave a gap in the sentence, so a new
    // kind needs its words in the switch. The block number is read for BlockWrite alone.
    std::string what;
    switch (repeated.kind) {
        case RepeatedRequest::Kind::Readiness:
            what = "the readiness test (TEST UNIT READY)";
            break;
        case RepeatedRequest::Kind::VendorProbe:
            what = "the BenQ identification probe (vendor command 0xFD)";
            break;
        case RepeatedRequest::Kind::CapabilitiesProbe:
            what = "the capabilities page probe (MODE SENSE page 0x2A)";
            break;
        case RepeatedRequest::Kind::BlockWrite:
            what = "block " + std::to_string(repeated.block) + " (counted from 0)";
            break;
    }
    return "the drive did not carry out " + what + " (" + AnswerText(repeated.answer) +
           "): sending it again (" + std::to_string(repeated.attempt) + " of " +
           std::to_string(MaxRepetitions) + ")";
}

std::string PowerWarningText(const std::optional<CDriveAccess::PowerSettings>& power) {
    // Unknown settings give the same empty text as settings that need no warning, so a caller has
    // one thing to test.
    if (!power) {
        return {};
    }
    std::string text;
    // Adds a paragraph for one setting, with a blank line before it only if another paragraph came
    // first. The name in what must read well in the middle of a sentence, and awake is the value
    // that the printed command writes to the setting's file.
    const auto tell = [&text](const CDriveAccess::PowerSetting& setting, const char* what,
                              const char* awake) {
        const std::string says =
            " (" + TerminalText(setting.file) + " says " + TerminalText(setting.value) + ")";
        text += text.empty() ? "" : "\n\n";
        if (setting.changeable) {
            text += std::string("While it flashes, Morvellan keeps ") + what + " at full power" +
                    says + " and sets it back afterwards.";
        } else {
            // The command pipes into sudo tee because in "sudo echo on > file" the user's own
            // shell, without root's rights, would open the file. For runtime power management the
            // line begins "echo on | sudo tee".
            text += std::string("Between blocks ") + what + " may be put to sleep" + says +
                    ". To keep it awake for the flash, run first:\necho " + awake + " | sudo tee " +
                    TerminalText(setting.file);
        }
    };
    // The two tests run in opposite directions. Any link policy other than "max_performance" may
    // save power, so each of those is told; for runtime power management it is "auto" that lets
    // the kernel suspend the device, while "on" keeps it awake.
    if (power->linkPolicy && power->linkPolicy->value != "max_performance") {
        tell(*power->linkPolicy, "the drive's SATA link", "max_performance");
    }
    if (power->runtimePm && power->runtimePm->value == "auto") {
        tell(*power->runtimePm, "the drive", "on");
    }
    return text;
}

std::string CrossFlashWarningText(const std::string& model, const std::string& product) {
    // The names are quoted as they are, and the question comes last so that the box's buttons
    // answer it directly.
    return "This firmware is made for another model: the file is for \"" + model +
           "\", the drive is \"" + product +
           "\".\n\nFirmware for another model (a cross-flash) can leave the drive unable to read, "
           "to write or to start at all, and then no flash can mend it. Go on only if you know "
           "that this firmware fits this drive.\n\nFlash firmware for another model into this "
           "drive?";
}

std::string SameVersionNote(const std::string& driveRevision, const std::string& version) {
    // Testing the revision alone for emptiness is enough: two empty strings are equal and would
    // otherwise be announced as the same version, while an empty version beside a filled revision
    // already differs.
    if (driveRevision.empty() || driveRevision != version) {
        return {};
    }
    return "The drive already reports version " + version +
           ", the version of this firmware: the flash writes the same version again.";
}

namespace {

// A reason of the loaders ("the size field asks for ...") as a sentence of its own.
std::string Sentence(std::string reason) {
    // Only the ASCII letters a to z are raised, by their distance from 'a': 'd' lies 3 after 'a'
    // and becomes 'D'. Digits, quotes and bytes of other characters stay as they are, and the
    // first test keeps front() from an empty string.
    if (!reason.empty() && reason.front() >= 'a' && reason.front() <= 'z') {
        reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
    }
    // An empty reason stays empty, so callers can put the result before their advice without a
    // test and get no stray full stop or blank line. Since the full stop is added here, the reason
    // must come without one.
    return reason.empty() ? reason : reason + ".\n\n";
}

}  // namespace

std::string LoadFailureDetail(const Outcome& outcome) {
    // Without a code, OutcomeText shows the failure's own words, so nothing is added below them.
    if (!outcome.code) {
        return {};
    }
    const std::string cause = Sentence(outcome.reason);
    switch (*outcome.code) {
        case result::NotFirmwareFile:
            // The cause is left out of this case, as the sentence already names it: the ending of
            // the file's name.
            return "The file's name ends neither in .exe nor in .cvt. Choose the vendor's firmware "
                   "updater (.exe) or the .cvt file itself.";
        case result::NoFirmware:
            return cause +
                   "The file is not a BenQ firmware updater. Use the updater made for your drive, "
                   "or its .cvt file.";
        case result::CannotLoad:
            return cause +
                   "The image is not whole blocks of 16 KiB, or the file ends before what its "
                   "header announces: the file is cut short (a download that did not finish) or "
                   "is not firmware. Get it again.";
        case result::ChecksumMismatch:
            return cause +
                   "The image differs from the checksum stored with it: the file is damaged. Get "
                   "it again, and never flash this copy.";
        default:
            return {};
    }
}

std::string FlashFailureAdvice(const ChildFlashOutcome& run, std::uint32_t blockCount) {
    // Must stand before the general test below, which would return nothing. The box shows just the
    // short text of the result code for this failure, so the explanation and the next step have to
    // come from here.
    if (run.failure == FlasherFailure::NotCompatible) {
        return "The drive did not answer BenQ's identification, which the flasher sent before "
               "the flash (standard error has its answer), so nothing was written to it. Check "
               "that it is the BenQ drive you meant.";
    }
    // For the other failures FlasherFailureText has already given the box its explanation, and
    // run.flash must not be taken for the result of a flash.
    if (run.failure != FlasherFailure::None) {
        return {};
    }
    const FlashOutcome& flash = run.flash;
    switch (flash.result) {
        // This result and ChecksumMismatch end before anything is sent, so FlashFailureDetail has
        // no answer of the drive to quote and the advice stands alone.
        case FlashResult::NoFirmware:
            return "No firmware image was in memory, so nothing was sent to the drive. Open the "
                   "file again.";
        case FlashResult::ChecksumMismatch:
            return "The image in memory no longer matches its checksum, so nothing was sent to "
                   "the drive. Open the file again; if this comes again, the computer's memory "
                   "may be failing.";
        case FlashResult::NotReady:
            // The detail starts in lower case, "the readiness test (TEST UNIT READY) gave ...",
            // and Sentence makes it a paragraph of its own above the advice.
            return Sentence(FlashFailureDetail(flash, blockCount)) +
                   "The drive is busy (taking in a disc, say) or reports a fault, so nothing was "
                   "written to it. Wait until the drive is idle, its light off, then open the "
                   "file and flash again.";
        case FlashResult::NotCompatible:
            return Sentence(FlashFailureDetail(flash, blockCount)) +
                   "The drive did not answer BenQ's identification, so nothing was written to "
                   "it. Check that it is the BenQ drive you meant; if it is, wait until it is "
                   "idle, then open the file and flash again.";
        case FlashResult::BlockFailed: {
            // The flasher that ended without its outcome says how; the drive refused nothing.
            const std::string cause =
                run.detail.empty()
                    ? FlashFailureDetail(flash, blockCount)
                    : run.detail + "; " + std::to_string(flash.blocksWritten) + " of " +
                          std::to_string(blockCount) + " blocks had been reported written";
            // The warning against restarting is given whatever blocksWritten says, 0 included: a
            // block write that failed is no proof that the drive took none of it.
            return Sentence(cause) + PartialFlashAdvice +
                   " Open the same file again and press Flash.";
        }
        case FlashResult::LastBlockUnanswered:
            // The box shows LastBlockUnansweredText, which asks the user to wait.
            // PartialFlashAdvice is left out here because its "flash again at once" would
            // contradict that.
            return Sentence(FlashFailureDetail(flash, blockCount)) +
                   "The box says what to do: the drive may be starting its new firmware.";
        // Named one by one instead of under a default label, so that a compiler can point out a
        // new FlashResult for which no advice has been considered.
        case FlashResult::Flashed:
        case FlashResult::TooLarge:
        case FlashResult::NotHeld:
        case FlashResult::DriveChanged:
        case FlashResult::ReadyToWrite:
            break;
    }
    return {};
}

std::string EmptyDriveListText(int drivesFound) {
    if (drivesFound == 0) {
        return "No CD/DVD drive was found on this computer's SCSI host adapters, so the drive "
               "list is empty. Connect the drive (give a USB drive a moment after plugging it "
               "in), then start Morvellan again.";
    }
    // Keeps number and pronoun in step throughout: 1 gives "1 CD/DVD drive, but it does not
    // answer" and later "To list it", 3 gives "3 CD/DVD drives, but none answers" and "To list
    // them".
    const bool one = drivesFound == 1;
    return "The scan found " + std::to_string(drivesFound) +
           (one ? " CD/DVD drive, but it does not answer" : " CD/DVD drives, but none answers") +
           " BenQ's identification commands, so the drive list is empty: Morvellan flashes BenQ "
           "drives only.\n\nTo list " +
           (one ? "it" : "them") +
           " anyway, start Morvellan with /showAllDrives (morvellan /showAllDrives); Flash stays "
           "off for a drive that does not answer.";
}

std::string UnfinishedFlashText(const std::vector<UnfinishedFlash>& flashes) {
    std::string text = flashes.size() == 1 ? "The last flash of this drive did not finish:"
                                           : "The last flash of each of these drives did not "
                                             "finish:";
    for (const UnfinishedFlash& flash : flashes) {
        text += "\n\n" + flash.label + "\nFirmware file: " + flash.file + "\n";
        // mayHoldPart chooses between an urgent warning not to restart and a calmer request to
        // flash again. PartialFlashAdvice is a plain character pointer, so it is wrapped in a
        // std::string before the literal can be added to it.
        text += flash.mayHoldPart
                    ? std::string(PartialFlashAdvice) + " Open that file and flash it again."
                    : std::string(
                          "No block write is on record, so the drive most likely still "
                          "holds its old firmware. Flash that file again before you "
                          "restart, to be sure.");
    }
    return text;
}

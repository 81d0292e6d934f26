// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts/ResultMessage.h"

namespace {

// Pins the wording that users read, from the text of each result code to the longer warnings,
// refusals and advice about drives and flashes. The first tests compare single calls; the later
// ones pass tables of rows to ExpectWordForWord, which compares the text a function or constant
// gives with a literal copy. The literals are written out in full and not built from the constants
// under test, so a changed word fails here until its expected text is changed too.
TEST(ResultMessage, GivesEachCodeItsTextByteForByte) {
    struct Case {
        ResultCode code;
        const char* text;
    };
    // The codes form two runs, 100 to 101 for success and 200 to 206 for failure. A new code needs
    // a row here and must not stay among the unknown values of the next test.
    const Case cases[] = {
        {100, "Firmware loaded."},
        {101, "Firmware flashed successfully! Please restart the computer now."},
        {200, "Can't find firmware in file."},
        {201, "Can't load firmware into memory."},
        {202, "Checksums don't match."},
        {203, "Not a Benq compatible drive."},
        {204, "Flash command failed."},
        {205, "Unit is not ready."},
        {206, "Not a valid firmware file."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultMessage(c.code), c.text) << "code " << c.code;
    }
}

TEST(ResultMessage, AnyOtherValueIsUnknown) {
    // The values sit just outside the two known runs (99, 102, 199 and 207), then further off,
    // with zero, a negative number and both ends of the 32-bit range. A lookup that was one too
    // wide, or that used the code as an index unchecked, would show up here.
    for (ResultCode code : {0, -1, 102, 199, 207, 99, 300, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ResultMessage(code), "Unknown error.") << "code " << code;
    }
}

TEST(OutcomeText, GivesTheCodesTextOrTheWordsOfAFailureWithoutCode) {
    // With a code, the text comes from the code and the words may be empty. Without one (nullopt),
    // the words are passed on unchanged.
    EXPECT_EQ(OutcomeText(Outcome{result::CannotLoad, {}}), "Can't load firmware into memory.");
    EXPECT_EQ(OutcomeText(Outcome{std::nullopt, "Can't read x: Input/output error."}),
              "Can't read x: Input/output error.");
}

// The texts the window and morvellan-cli give from plain values (a name, a version, a count, how
// a drive was refused), byte for byte: their words are pinned here, and the front ends' tests
// compare with these functions and constants.
struct Text {
    // Printed when the row fails. The comparison stands in one shared function, so the reported
    // line is the same for every row and the name alone tells which text differs.
    const char* name;
    // Held as std::string, so that constants and function results fit the same table and are
    // compared by content, not by pointer.
    std::string given;
    std::string expected;
};

void ExpectWordForWord(const std::vector<Text>& texts) {
    for (const Text& text : texts) {
        // EXPECT lets the loop go on after a mismatch, so one run shows every text in the table
        // that differs.
        EXPECT_EQ(text.given, text.expected) << text.name;
    }
}

// Spacing counts as much as words. The caption ends in two dots and a space, and the drive's name
// keeps its three trailing spaces: with the one before the bracket, four stand before "[BSRB]".
TEST(FlashWarningTexts, AreWordForWord) {
    // The rows for SameVersionNote show that versions are compared exactly: "BSRB" against "BSRB"
    // gives the note, while "BSRC" and even "bsrb" give an empty string. An empty result means
    // there is nothing to add to the warning.
    ExpectWordForWord({
        {"last warning's caption", ConfirmationCaption, "Last warning before flashing.. "},
        {"last warning",
         ConfirmationText("BENQ    DVD DD DW1640   ", "BSRB", "DVD DD DW1640", "T001"),
         "Close all unnecessary windows and don't touch the computer until flashing finishes. "
         "Don't forget nobody can be held responsible if something goes wrong or fails!\n\n"
         "Flashing:\nBENQ    DVD DD DW1640    [BSRB]\nInto:\nDVD DD DW1640 [T001]\n\nAre you sure "
         "you want to flash?"},
        {"the drive's own version", SameVersionNote("BSRB", "BSRB"),
         "The drive already reports version BSRB, the version of this firmware: the flash writes "
         "the same version again."},
        {"another version", SameVersionNote("BSRB", "BSRC"), ""},
        {"the version in other letters", SameVersionNote("BSRB", "bsrb"), ""},
        {"cross-flash box's caption", CrossFlashCaption, "Firmware for another model"},
        {"cross-flash box", CrossFlashWarningText("DEMO - EMULATED ONLY", "DVD DD DW1640"),
         "This firmware is made for another model: the file is for \"DEMO - EMULATED ONLY\", the "
         "drive is \"DVD DD DW1640\".\n\nFirmware for another model (a cross-flash) can leave the "
         "drive unable to read, to write or to start at all, and then no flash can mend it. Go on "
         "only if you know that this firmware fits this drive.\n\nFlash firmware for another "
         "model into this drive?"},
        {"cross-flash refused", CrossFlashRefusalText("BENQ DVD DD DW1650", "DVD DD DW1640"),
         "Not flashed: the firmware is for \"BENQ DVD DD DW1650\", the drive is \"DVD DD "
         "DW1640\". Firmware made for another model (a cross-flash) can ruin the drive; pass "
         "--cross-flash as well if that is what you mean."},
        {"flash as administrator's caption", AdministratorFlashCaption, "Flash as administrator"},
        {"flash as administrator", AdministratorFlashText,
         "Linux refuses this session the commands that identify the drive and write its "
         "firmware, so Morvellan can run the flash only as root, in its flasher and nothing else; "
         "the system asks for an administrator's password next.\n\nRun the flash as root?"},
    });
}

// Each of these texts says that the drive is unchanged or that nothing was sent or written, and
// then what to do next. A text added here should keep both parts, because a reader who fears a
// half-written drive may act wrongly.
TEST(RefusalTexts, SayNothingWasWrittenAndWhatToDo) {
    // Two rows speak of another program and are easily confused: InUse tells the user to close it,
    // while BusyDriveText tells them to wait until it has ended, since it may be flashing.
    ExpectWordForWord({
        {"disc mounted", HoldRefusalText(DriveHold::Mounted),
         "The drive's disc is mounted: unmount it, then flash again. The drive is unchanged."},
        {"drive in use", HoldRefusalText(DriveHold::InUse),
         "Another program is using the drive: close it, then flash again. The drive is "
         "unchanged."},
        {"drive held by another program", BusyDriveText,
         "Another program holds this drive (a flash may be under way there), so nothing was sent "
         "to it: wait until that program has ended, then try again."},
        {"drive changed", DriveChangedText,
         "The drive at that address is not the one the last warning named (it was replaced or "
         "plugged in again since the drives were listed), so nothing was written to it: list the "
         "drives again and check which one to flash."},
    });
}

// The second argument is the technical detail, and the kind of failure decides where it goes.
// NotStarted, EndedEarly, NoConsent and NoPkexec put it in parentheses, and NotInstalledFlasher
// puts it after a colon. NoDrive and Emulated are given an empty detail, and their texts show no
// empty parentheses.
TEST(FlasherFailureText, SaysHowTheFlasherFailedAndThatNothingWasWritten) {
    // The details passed in carry no full stop of their own; the text around them supplies it. A
    // detail that ended in one would give a doubled mark.
    ExpectWordForWord({
        {"not started",
         FlasherFailureText(FlasherFailure::NotStarted, "/x/flasher: No such file or directory"),
         "Can't start the flash (/x/flasher: No such file or directory). Nothing was written to "
         "the drive: check that Morvellan is installed whole, then open the file and try again."},
        {"ended early",
         FlasherFailureText(FlasherFailure::EndedEarly,
                            "the flasher ended with status 3 without an outcome"),
         "The flash ended before the first block was written (the flasher ended with status 3 "
         "without an outcome). The drive is unchanged: open the file and try again."},
        {"no drive", FlasherFailureText(FlasherFailure::NoDrive, ""),
         "The drive is no longer where the list shows it. Nothing was written to it: restart "
         "Morvellan to list the drives again."},
        {"emulated drives as root", FlasherFailureText(FlasherFailure::Emulated, ""),
         "The flasher, run as root, found emulated drives where the real drives' library belongs, "
         "and flashed nothing: as root it flashes real drives only. Nothing was written to any "
         "drive: reinstall Morvellan. A rehearsal on emulated drives needs no administrator: start "
         "Morvellan on them as yourself."},
        {"no consent",
         FlasherFailureText(FlasherFailure::NoConsent, "pkexec ended with status 126"),
         "The flash did not run as root (pkexec ended with status 126): no administrator agreed, "
         "or pkexec could not ask; standard error says which. Nothing was written to the drive: "
         "open the file and try again."},
        {"no pkexec",
         FlasherFailureText(FlasherFailure::NoPkexec, "/x/pkexec: No such file or directory"),
         "Can't run the flash as root: pkexec is not installed (/x/pkexec: No such file or "
         "directory). Nothing was written to the drive. Install pkexec (Debian's package pkexec), "
         "or give this session access to the drive as the box at start said, then open the file "
         "and try again."},
        {"not the installed flasher",
         FlasherFailureText(FlasherFailure::NotInstalledFlasher,
                            "Morvellan's polkit action (/x/a.policy) names no program"),
         "Can't run the flash as root: Morvellan's polkit action (/x/a.policy) names no program. "
         "Only the installed flasher, which Morvellan's polkit action names, runs as root. Nothing "
         "was written to the drive: start the installed Morvellan, or install this one, then open "
         "the file and try again."},
    });
}

// Here a flash had begun, so the advice turns round: keep the power on and flash again. The flag
// in each unfinished flash chooses the wording. With true, the drive may hold part of the new
// firmware; with false, no block write is on record and the old firmware is most likely still
// there.
TEST(AfterAFlashTexts, SayWhatTheDriveMayHoldAndWhatToDo) {
    // With one flash the heading speaks of "this drive", with two of "each of these drives". The
    // entries keep the order they are given in, parted by an empty line, and each carries its own
    // advice, so the two wordings can stand in one box.
    ExpectWordForWord({
        {"partial flash", PartialFlashAdvice,
         "The drive may hold part of the new firmware: do not restart or power off; flash again "
         "at once."},
        {"last block unanswered", LastBlockUnansweredText,
         "The drive took the whole image and then stopped answering: it may be restarting with "
         "its new firmware. Do not power off or restart the computer: wait a minute, then see "
         "what the drive reports (morvellan-cli list, or Morvellan started again); flash again if "
         "it still reports its old firmware revision."},
        {"one unfinished flash", UnfinishedFlashText({{"<0:0:0> - A [1]", "/f/0.cvt", true}}),
         "The last flash of this drive did not finish:\n\n<0:0:0> - A [1]\nFirmware file: "
         "/f/0.cvt\nThe drive may hold part of the new firmware: do not restart or power off; "
         "flash again at once. Open that file and flash it again."},
        {"two unfinished flashes, one before its writes",
         UnfinishedFlashText(
             {{"<0:0:0> - A [1]", "/f/1.cvt", false}, {"<0:2:0> - B [2]", "/f/0.cvt", true}}),
         "The last flash of each of these drives did not finish:\n\n<0:0:0> - A [1]\nFirmware "
         "file: /f/1.cvt\nNo block write is on record, so the drive most likely still holds its "
         "old firmware. Flash that file again before you restart, to be sure.\n\n<0:2:0> - B "
         "[2]\nFirmware file: /f/0.cvt\nThe drive may hold part of the new firmware: do not "
         "restart or power off; flash again at once. Open that file and flash it again."},
    });
}

// Counts of 0, 1 and 2 cover the three forms of the empty list's text. With 0 the advice is to
// connect a drive. With 1 it reads "drive, but it does not answer" and "list it", and with 2
// "drives, but none answers" and "list them".
TEST(DriveListTexts, SayWhyADriveIsNotListed) {
    // The busy drive's line has two spaces before its empty brackets, because its name and version
    // are both empty: no command was sent to ask for them. The line is shown as given, without
    // tidying.
    ExpectWordForWord({
        {"no drive", EmptyDriveListText(0),
         "No CD/DVD drive was found on this computer's SCSI host adapters, so the drive list is "
         "empty. Connect the drive (give a USB drive a moment after plugging it in), then start "
         "Morvellan again."},
        {"one other make", EmptyDriveListText(1),
         "The scan found 1 CD/DVD drive, but it does not answer BenQ's identification commands, "
         "so the drive list is empty: Morvellan flashes BenQ drives only.\n\nTo list it anyway, "
         "start Morvellan with /showAllDrives (morvellan /showAllDrives); Flash stays off for a "
         "drive that does not answer."},
        {"two other makes", EmptyDriveListText(2),
         "The scan found 2 CD/DVD drives, but none answers BenQ's identification commands, so "
         "the drive list is empty: Morvellan flashes BenQ drives only.\n\nTo list them anyway, "
         "start Morvellan with /showAllDrives (morvellan /showAllDrives); Flash stays off for a "
         "drive that does not answer."},
        {"a drive another program holds", BusyDrivesText({"<0:2:0> -  []"}),
         "This drive is held by another program (a flash may be under way there), so nothing was "
         "sent to it and it is left out of the list:\n\n<0:2:0> -  []\n\nRestart Morvellan once "
         "that program has ended."},
    });
}

}  // namespace

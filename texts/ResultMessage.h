// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drive/DriveHold.h"
#include "drive/DriveIdentity.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ResultCode.h"
#include "flash/FlashProcedure.h"
#include "flash/FlasherOutcome.h"
#include "flash/UnfinishedFlash.h"
#include "platform/winapi/File.h"

// The texts the window and morvellan-cli show a user about firmware files and flashes.

// The one fixed text of each result code; "Unknown error." for any other value.
std::string ResultMessage(ResultCode code);

// What a user is told of a load: the code's text, or the words of a failure no code covers.
std::string OutcomeText(const Outcome& outcome);

// Why a flash was refused when the drive could not be held for it, and what to do.
std::string HoldRefusalText(DriveHold hold);

// Why nothing was sent to a drive that another program holds, and what to do.
constexpr const char* BusyDriveText =
    "Another program holds this drive (a flash may be under way there), so nothing was sent to "
    "it: wait until that program has ended, then try again.";

// For the window, after its scan: the drives (their labels) another program holds, which it
// sent nothing and leaves out of its list.
std::string BusyDrivesText(const std::vector<std::string>& labels);

// Why a flash was refused when the drive at the address, once held, was not the one the last
// warning named.
constexpr const char* DriveChangedText =
    "The drive at that address is not the one the last warning named (it was replaced or "
    "plugged in again since the drives were listed), so nothing was written to it: list the "
    "drives again and check which one to flash.";

// For standard error after DriveChangedText: what the warning named and what was found.
std::string IdentityChangeDetail(const DriveIdentity& warnedOf, const DriveIdentity& found);

// A file that could not be opened, in the file layer's words, as a sentence.
std::string FileErrorText(const winapi::CFile& file);

// The result code of a flash that ended so, or the words where no code fits (too large, the
// drive not held).
Outcome OutcomeOf(const FlashOutcome& outcome);
// The same of a flash in the window's flasher, or the words for how the flasher failed.
Outcome OutcomeOf(const ChildFlashOutcome& run);

// The caption of the last warning before a flash, and the warning: the drive's name and revision
// (DriveNameText and DriveRevisionText of its identification text), the firmware's model and
// version from its header.
constexpr const char* ConfirmationCaption = "Last warning before flashing.. ";
std::string ConfirmationText(const std::string& driveName, const std::string& driveRevision,
                             const std::string& model, const std::string& version);

// Beside the last warning: what could put the drive to sleep or reset its link between blocks,
// and either that Morvellan keeps it awake for the flash (it may change the setting) or the
// command that does it. Empty when nothing could.
std::string PowerWarningText(const std::optional<CDriveAccess::PowerSettings>& power);

// Why morvellan-cli flash refuses firmware whose model is not the drive's product without
// --cross-flash, naming both.
std::string CrossFlashRefusalText(const std::string& model, const std::string& product);

// The window's box before the last warning when the firmware's model is not the drive's product:
// both named, and what a cross-flash can do. Only Yes goes on.
constexpr const char* CrossFlashCaption = "Firmware for another model";
std::string CrossFlashWarningText(const std::string& model, const std::string& product);

// For the last warning, after its fixed text: the drive reports the firmware's own version
// already. Empty when the two differ or either is empty.
std::string SameVersionNote(const std::string& driveRevision, const std::string& version);

// For the window's box after a failed load, below its fixed words: what in the file caused it
// and what to do. Empty where the box's words say so themselves.
std::string LoadFailureDetail(const Outcome& outcome);

// For standard error after a failed flash: which request the drive refused (the block, counted
// from 0, of blockCount) and the sense it gave. Empty when the flash ended before the drive.
std::string FlashFailureDetail(const FlashOutcome& outcome, std::uint32_t blockCount);

// When the drive took every block and gave no answer to the last one: a drive that starts its new
// firmware at once may reset before it answers.
constexpr const char* LastBlockUnansweredText =
    "The drive took the whole image and then stopped answering: it may be restarting with its "
    "new firmware. Do not power off or restart the computer: wait a minute, then see what the "
    "drive reports (morvellan-cli list, or Morvellan started again); flash again if it still "
    "reports its old firmware revision.";

// For standard error: a request of the flash that the drive did not carry out, sent again.
std::string RepeatedRequestText(const RepeatedRequest& repeated);

// What to do once a block write was sent and the flash did not complete.
constexpr const char* PartialFlashAdvice =
    "The drive may hold part of the new firmware: do not restart or power off; flash again at "
    "once.";

// The window's box after the last warning when this session may not send vendor commands: the
// flash runs as root, with an administrator's consent, or not at all.
constexpr const char* AdministratorFlashCaption = "Flash as administrator";
constexpr const char* AdministratorFlashText =
    "Linux refuses this session the commands that identify the drive and write its firmware, so "
    "Morvellan can run the flash only as root, in its flasher and nothing else; the system asks "
    "for an administrator's password next.\n\nRun the flash as root?";

// What the user is told when the window's flasher could not run the flash; detail says what
// happened.
std::string FlasherFailureText(FlasherFailure failure, const std::string& detail);

// For the window's box after a failed flash, below its fixed words: what happened (the request
// the drive refused, or how the flasher ended) and what to do; once a block write was sent, not
// to restart or power off. Empty where the box's words say so themselves.
std::string FlashFailureAdvice(const ChildFlashOutcome& run, std::uint32_t blockCount);

// For the window after its scan, when it lists no drive: how many CD/DVD drives the scan found
// (other than those another program holds) and why none is listed.
std::string EmptyDriveListText(int drivesFound);

// For the window at start: the flashes the history has as the last on a listed drive that did
// not finish, and what to do.
std::string UnfinishedFlashText(const std::vector<UnfinishedFlash>& flashes);

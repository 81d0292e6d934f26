// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/FlashSubcommand.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/Diagnostics.h"
#include "cli/DriveReport.h"
#include "cli/FirmwareReport.h"
#include "cli/SignalShield.h"
#include "cli/SlowDriveNotice.h"
#include "drive/Compatibility.h"
#include "drive/DriveAccess.h"
#include "drive/DriveLabel.h"
#include "drive/ModelMatch.h"
#include "drive/RightsAdvice.h"
#include "drive/TerminalText.h"
#include "flash/FlashProcedure.h"
#include "flash/FlashRecord.h"
#include "platform/system/JsonText.h"
#include "platform/system/ShutdownLock.h"
#include "platform/system/StandardError.h"
#include "texts/ResultMessage.h"

namespace {

// What the flash command prints as its result.
struct FlashSummary {
    std::string file;
    std::optional<DriveReport> drive;
    std::optional<std::string> model;
    std::optional<std::string> version;
    std::optional<std::uint32_t> blocks;
    std::uint32_t blocksWritten = 0;
    std::optional<ResultCode> code;
    std::string message;
    bool flashed = false;
    // The drive may hold part of the new firmware; not so when it took the whole image.
    bool partlyFlashed = false;
    bool dryRun = false;
};

nlohmann::ordered_json TextOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(Latin1ToUtf8(*text)) : nlohmann::ordered_json(nullptr);
}

std::string ReportJson(const FlashSummary& report) {
    nlohmann::ordered_json json;
    json["file"] = report.file;
    if (report.drive) {
        json["drive"] = {{"adapter", report.drive->adapter},
                         {"target", report.drive->target},
                         {"lun", report.drive->lun},
                         {"text", Latin1ToUtf8(report.drive->text)}};
    } else {
        json["drive"] = nullptr;
    }
    json["model"] = TextOrNull(report.model);
    json["version"] = TextOrNull(report.version);
    json["blocks"] = report.blocks ? nlohmann::ordered_json(*report.blocks) : nullptr;
    json["blocksWritten"] = report.blocksWritten;
    json["code"] = report.code ? nlohmann::ordered_json(*report.code) : nullptr;
    json["message"] = report.message;
    json["flashed"] = report.flashed;
    if (report.dryRun) {
        json["dryRun"] = true;
    }
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string ReportText(const FlashSummary& report) {
    std::string text;
    // A drive's answer names the drive it came from.
    if (report.drive && report.code && !report.flashed) {
        text = TerminalText(report.drive->label) + ": ";
    }
    text += TerminalUtf8Text(report.message) + "\n";
    if (report.partlyFlashed) {
        text += "The drive accepted " + std::to_string(report.blocksWritten) + " of " +
                std::to_string(report.blocks.value_or(0)) + " blocks. " + PartialFlashAdvice + "\n";
    }
    return text;
}

// Standard output carries the result alone. A result that could not be written does not change
// the exit status: that tells what happened to the drive.
int Finish(const FlashSummary& report, int status, bool json) {
    const std::string text = json ? ReportJson(report) : ReportText(report);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        Diagnose(std::string("Can't write the result to standard output: ") + std::strerror(errno) +
                 ".");
    }
    return status;
}

// The warning goes to standard error and the answer comes from standard input, which must be a
// terminal: a piped "y" is not a person's answer.
bool Confirm(const DriveReport& drive, const FlashSummary& report, const std::string& power) {
    // Each piece is made safe on its own, after the drive's text is cut into name and revision.
    std::string warning = ConfirmationText(
        TerminalText(DriveNameText(drive.text)), TerminalText(DriveRevisionText(drive.text)),
        TerminalText(report.model.value_or("")), TerminalText(report.version.value_or("")));
    const std::string sameVersion =
        SameVersionNote(DriveRevisionText(drive.text), report.version.value_or(""));
    if (!sameVersion.empty()) {
        warning += "\n\n" + TerminalText(sameVersion);
    }
    if (!power.empty()) {
        warning += "\n\n" + power;
    }
    // What was said before comes first; the question is written here, as it waits for the answer.
    FinishStandardError(std::chrono::seconds(2));
    std::fprintf(stderr, "%s\n\n%s\n\nFlash this drive? [y/N] ", ConfirmationCaption,
                 warning.c_str());
    std::fflush(stderr);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        std::fputc('\n', stderr);
        return false;
    }
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) {
        answer.pop_back();
    }
    for (char& c : answer) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return answer == "y" || answer == "yes";
}

// A dry run's share: it never reaches the writes, and says when the drive did not carry out a
// request, as a flash does.
class DryRunView : public FlashObserver, public FlashWriteGuard {
  public:
    explicit DryRunView(std::string label) : label(std::move(label)) {}
    void ImageAccepted(std::uint32_t) override {}
    void BlockWritten(std::uint32_t) override {}
    void RequestRepeated(const RepeatedRequest& repeated) override {
        Diagnose(label + ": " + RepeatedRequestText(repeated));
    }
    void WritesBegin() override {}
    void WritesEnd() override {}

  private:
    const std::string label;
};

// The terminal's share of a flash: progress on standard error (one line redrawn on a terminal, a
// line per block elsewhere; never waited for), and for the writes the shield against signals and
// the lock against shutdown and sleep.
class TerminalFlashView : public FlashObserver, public FlashWriteGuard {
  public:
    TerminalFlashView(FlashRecord& record, const std::string& label)
        : record(record), label(label), onTerminal(::isatty(STDERR_FILENO) == 1), slow(label) {}

    void ImageAccepted(std::uint32_t blockCount) override { total = blockCount; }
    void BlockWritten(std::uint32_t blocksWritten) override {
        if (blocksWritten < total) {
            slow.BlockSent(blocksWritten, total);
        }
        TellOfHeldOffSignal();
        const unsigned percent = total == 0 ? 100 : blocksWritten * 100U / total;
        char line[128];
        if (!onTerminal) {
            std::snprintf(line, sizeof line, "Block %u of %u written (%u%%)\n", blocksWritten,
                          total, percent);
        } else {
            constexpr unsigned width = 40;
            const std::string bar(percent * width / 100, '#');
            std::snprintf(line, sizeof line, "\rFlashing [%-*s] block %u of %u, %3u%%", width,
                          bar.c_str(), blocksWritten, total, percent);
            barDrawn = true;
        }
        WriteStandardError(line);
    }
    void RequestRepeated(const RepeatedRequest& repeated) override {
        Diagnose(label + ": " + RepeatedRequestText(repeated));
    }
    void WritesBegin() override {
        ShieldFromSignals();
        record.WritesBegin();
        Diagnose("Writing " + std::to_string(total) +
                 " blocks; do not power off or restart the computer.");
        lock.emplace();
        slow.BlockSent(0, total);
    }
    void WritesEnd() override {
        slow.WritesEnded();
        lock.reset();
        if (barDrawn) {
            WriteStandardError("\n");
        }
        TellOfHeldOffSignal();
    }

  private:
    FlashRecord& record;
    const std::string label;
    const bool onTerminal;
    std::uint32_t total = 0;
    bool barDrawn = false;
    std::optional<ShutdownLock> lock;
    SlowDriveNotice slow;
};

// On standard error, what stopped a flash: which request the drive refused and its sense, or the
// identities when the drive was not the one the warning named.
void TellWhatStopped(CDriveAccess& drives, std::uint8_t slot, const FlashOutcome& outcome,
                     const DriveIdentity& warnedOf, std::uint32_t blockCount,
                     const std::string& label) {
    const std::string detail = outcome.result == FlashResult::DriveChanged
                                   ? IdentityChangeDetail(warnedOf, drives.Identity(slot))
                                   : FlashFailureDetail(outcome, blockCount);
    if (!detail.empty()) {
        Diagnose(label + ": " + detail);
    }
}

// Every step of the flash up to its first block write, and the words of what stopped it or of the
// flash that would start now.
int DryRun(CDriveAccess& drives, std::uint8_t slot, const FirmwareImage& image,
           const DriveIdentity& warnedOf, const FlashRequest& request, FlashSummary& report) {
    DryRunView view(report.drive->label);
    FlashOptions options;
    options.disableDriveChecking = request.disableDriveChecking;
    options.dryRun = true;
    const FlashOutcome outcome = FlashFirmware(drives, slot, image, warnedOf, options, view, view);
    if (outcome.result == FlashResult::ReadyToWrite) {
        report.code.reset();
        report.message =
            "Dry run: every check before the first block write passed, so a flash of " +
            std::to_string(image.blockCount) + " blocks of " + image.ModelText() + " [" +
            image.VersionText() + "] into " + report.drive->label +
            " would start now. Nothing was written to the drive.";
        return Finish(report, ExitFlashed, request.json);
    }
    TellWhatStopped(drives, slot, outcome, warnedOf, image.blockCount, report.drive->label);
    const Outcome result = OutcomeOf(outcome);
    report.code = result.code;
    report.message = OutcomeText(result);
    return Finish(report, ExitDriveUnchanged, request.json);
}

// The refusals that come before the flash sends anything: a drive another program holds,
// firmware for another model, no right to send vendor commands, a drive that does not answer
// BenQ's identification. The exit status when one applies.
std::optional<int> RefusedBeforeTheFlash(CDriveAccess& drives, std::uint8_t slot,
                                         const FirmwareImage& image, const FlashRequest& request,
                                         FlashSummary& report) {
    // Another program holds the drive (a flash under way there): nothing is sent to it.
    if (drives.IsDriveBusy(slot)) {
        report.code.reset();
        report.message = BusyDriveText;
        return Finish(report, ExitDriveUnchanged, request.json);
    }
    // Before any command reaches the drive: firmware for another model is flashed only when
    // asked for by name, beside the confirmation.
    if (!request.crossFlash && !ModelMatchesDrive(image.ModelText(), report.drive->text)) {
        report.code.reset();
        report.message =
            CrossFlashRefusalText(image.ModelText(), DriveProductText(report.drive->text));
        return Finish(report, ExitNotConfirmed, request.json);
    }
    // The probes and the block write are vendor commands: without the right to send them every
    // probe fails and a flash would fail at its first block.
    if (!drives.CanSendVendorCommands()) {
        report.code.reset();
        report.message =
            "Not allowed to send vendor commands to the drive, so nothing was sent to it; "
            "standard error says what gives the right.";
        WriteStandardError(CliRightsSteps(drives.Rights(), "sudo morvellan-cli flash ..."));
        return Finish(report, ExitDriveUnchanged, request.json);
    }
    if (!request.disableDriveChecking && !IsCompatibleDrive(drives, slot)) {
        FlashOutcome refused;
        refused.result = FlashResult::NotCompatible;
        refused.answer = drives.LastAnswer();
        Diagnose(report.drive->label + ": " + FlashFailureDetail(refused, image.blockCount));
        report.code = result::NotCompatible;
        report.message = ResultMessage(result::NotCompatible);
        return Finish(report, ExitDriveUnchanged, request.json);
    }
    return std::nullopt;
}

// The flash itself, on record in the history, and its outcome.
int Flash(CDriveAccess& drives, std::uint8_t slot, const FirmwareImage& image,
          const DriveIdentity& warnedOf, const FlashRequest& request, FlashSummary& report) {
    FlashRecord record("morvellan-cli", request.file, drives, slot, image);
    TerminalFlashView view(record, report.drive->label);
    const FlashOutcome outcome =
        FlashFirmware(drives, slot, image, warnedOf,
                      {request.disableDriveChecking, request.blockWriteLimit}, view, view);
    record.Outcome(outcome);
    TellWhatStopped(drives, slot, outcome, warnedOf, image.blockCount, report.drive->label);
    const Outcome result = OutcomeOf(outcome);
    report.blocksWritten = outcome.blocksWritten;
    report.code = result.code;
    report.message = OutcomeText(result);
    report.flashed = outcome.result == FlashResult::Flashed;
    report.partlyFlashed = outcome.result == FlashResult::BlockFailed;
    if (report.flashed) {
        return Finish(report, ExitFlashed, request.json);
    }
    return Finish(report, outcome.BlockWriteSent() ? ExitPartlyFlashed : ExitDriveUnchanged,
                  request.json);
}

}  // namespace

int RunFlash(const FlashRequest& request, RequestTrace* trace) {
    FlashSummary report;
    report.file = request.file;
    report.dryRun = request.dryRun;

    // Without a terminal to ask on, nothing is loaded or sent; a dry run asks nothing.
    if (!request.confirmed && !request.dryRun && ::isatty(STDIN_FILENO) != 1) {
        report.message =
            "Refusing to flash without confirmation: run it on a terminal or pass --yes.";
        return Finish(report, ExitNotConfirmed, request.json);
    }

    FirmwareImage image;
    const FirmwareReport loaded = InspectFirmware(request.file, image);
    report.model = loaded.model;
    report.version = loaded.version;
    report.blocks = loaded.blockCount;
    report.code = loaded.code;
    report.message = loaded.message;
    if (!loaded.loaded) {
        if (loaded.reason) {
            Diagnose(request.file + ": " + *loaded.reason);
        }
        return Finish(report, ExitDriveUnchanged, request.json);
    }

    CliMessageBox messages;
    CDriveAccess drives(messages);
    drives.SetRequestTrace(trace);
    // No window waits with this program: requests need no thread of the library's.
    const bool aspiLoaded = drives.LoadAspi();
    drives.RunRequestsOnCallersThread();
    if (!aspiLoaded || !drives.ScanDrives()) {
        report.code.reset();
        report.message = "No drive was flashed: the drives could not be listed.";
        return Finish(report, ExitDriveUnchanged, request.json);
    }
    std::string notFound;
    const std::optional<std::uint8_t> slot = FindNamedDrive(drives, request.drive, notFound);
    if (!slot) {
        report.code.reset();
        report.message = notFound;
        return Finish(report, ExitDriveUnchanged, request.json);
    }
    report.drive = ReportDrive(drives, *slot, false);
    // The drive the warning will name: the flash writes to no other.
    const DriveIdentity warnedOf = drives.Identity(*slot);
    if (const std::optional<int> refused =
            RefusedBeforeTheFlash(drives, *slot, image, request, report)) {
        return *refused;
    }

    // What could put the drive to sleep during the writes is told with the warning, or on its
    // own when none is asked.
    const std::string power = PowerWarningText(drives.Power(*slot));
    const bool asked = !request.confirmed && !request.dryRun;
    if (!asked && !power.empty()) {
        Diagnose(power);
    }
    if (request.dryRun) {
        return DryRun(drives, *slot, image, warnedOf, request, report);
    }
    if (asked && !Confirm(*report.drive, report, power)) {
        report.code.reset();
        report.message = "Not flashed: the flash was not confirmed.";
        return Finish(report, ExitNotConfirmed, request.json);
    }
    return Flash(drives, *slot, image, warnedOf, request, report);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// morvellan-cli: checks firmware files, lists the drives and flashes one, without the window.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "MorvellanVersion.h"
#include "cli/Diagnostics.h"
#include "cli/DriveName.h"
#include "cli/DriveReport.h"
#include "cli/FirmwareReport.h"
#include "cli/FlashSubcommand.h"
#include "cli/HistoryCommand.h"
#include "cli/VerboseTrace.h"
#include "drive/DriveAccess.h"
#include "drive/RightsAdvice.h"
#include "platform/system/StandardDescriptors.h"
#include "platform/system/StandardError.h"

namespace {

// Exit statuses: the file loaded or the drives were listed; they were not; the command line was
// wrong.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

const char* const Commands[] = {"info", "list", "flash", "history"};

// A report that never reached its reader (a full disk) must not pass for one that did, so the
// output is flushed here and a failure is told on standard error.
bool Print(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        Diagnose(std::string("Can't write the report to standard output: ") + std::strerror(errno) +
                 ".");
        return false;
    }
    return true;
}

// With --json a script reads standard output alone: a failure is an object there too.
int Failed(bool json, const std::string& error) {
    if (json) {
        Print(JsonError(error));
    }
    return ExitFailed;
}

int RunInfo(const std::string& path, bool json) {
    FirmwareImage image;
    FirmwareReport report = InspectFirmware(path, image);
    if (!Print(json ? FirmwareReportJson(report) + "\n" : FirmwareReportText(report))) {
        return ExitFailed;
    }
    return report.loaded ? ExitDone : ExitFailed;
}

int RunList(bool json, bool probe, RequestTrace* trace) {
    CliMessageBox messages;
    CDriveAccess driveAccess(messages);
    driveAccess.SetRequestTrace(trace);
    if (!driveAccess.LoadAspi()) {
        return Failed(json, messages.LastMessage());
    }
    // No window waits with this program: requests need no thread of the library's.
    driveAccess.RunRequestsOnCallersThread();
    // The scan has said why on standard error; an empty list would hide that it failed.
    if (!driveAccess.ScanDrives()) {
        return Failed(json, messages.LastMessage());
    }
    // Probes the system refuses would mark every drive incompatible; say so instead.
    if (probe && driveAccess.driveCount > 0 && !driveAccess.CanSendVendorCommands()) {
        Diagnose(
            "Not allowed to send vendor commands to the drives, so they are listed without the "
            "compatibility probe.");
        WriteStandardError(CliRightsSteps(driveAccess.Rights(), "sudo morvellan-cli list"));
        probe = false;
    }
    std::vector<DriveReport> drives = ReportDrives(driveAccess, probe);
    return Print(json ? DriveReportJson(drives) + "\n" : DriveReportText(drives)) ? ExitDone
                                                                                  : ExitFailed;
}

// CLI11 would take an unknown command for a missing one; name it instead. The program's own
// options take no value, so the first argument that is not an option is the command.
std::optional<std::string> UnknownCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("-")) {
            continue;
        }
        for (const char* command : Commands) {
            if (arg == command) {
                return std::nullopt;
            }
        }
        return arg;
    }
    return std::nullopt;
}

std::string UsageError(const CLI::App*, const CLI::Error& error) {
    return "morvellan-cli: " + std::string(error.what()) +
           " (morvellan-cli --help shows the usage)\n";
}

// The flash command and its options, filling request (and the text of --drive, read later).
CLI::App* AddFlashCommand(CLI::App& app, FlashRequest& request, std::string& address) {
    CLI::App* flash = app.add_subcommand("flash", "Flash a firmware file into one drive");
    flash
        ->add_option("--drive", address,
                     "the drive: its address H:T:L or <H:T:L> as list shows it, its place "
                     "[H:C:T:L] in the SCSI tree, or its device node /dev/srN or /dev/sgN")
        ->required();
    flash->add_flag("-y,--yes", request.confirmed, "flash without asking on the terminal");
    flash->add_flag("--json", request.json, "print the result as one JSON object");
    flash->add_flag("--disable-drive-checking", request.disableDriveChecking,
                    "send no identification probe before flashing");
    flash->add_flag("--cross-flash", request.crossFlash,
                    "flash firmware whose model is not the drive's product");
    flash->add_flag("--dry-run", request.dryRun,
                    "every step up to the first block write, and nothing that could change the "
                    "drive: no confirmation is asked and nothing is recorded");
    flash
        ->add_option("--timeout", request.blockWriteLimit,
                     "seconds a block write may take before the drive counts as not answering "
                     "(default 300)")
        ->check(CLI::Range(1, 3600));
    flash->add_option("FILE", request.file, "the firmware file (.exe or .cvt)")->required();
    return flash;
}

int Run(int argc, char** argv) {
    CLI::App app{
        "Checks BenQ drive firmware files, lists the drives and flashes one, without the window.",
        "morvellan-cli"};
    app.failure_message(UsageError);
    app.set_version_flag("-V,--version", "morvellan-cli " MORVELLAN_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose,
                 "show each SCSI request's command block, status and sense on standard error");

    CLI::App* info = app.add_subcommand("info", "Load a firmware file (.exe or .cvt) and report");
    std::string path;
    bool infoJson = false;
    info->add_option("FILE", path, "the firmware file")->required();
    info->add_flag("--json", infoJson, "print one JSON object");

    CLI::App* list = app.add_subcommand("list", "List the CD/DVD drives on every host adapter");
    bool listJson = false;
    bool noProbe = false;
    list->add_flag("--json", listJson, "print one JSON object");
    list->add_flag("--no-probe", noProbe, "send no vendor probe to the drives");

    FlashRequest flashRequest;
    std::string address;
    CLI::App* flash = AddFlashCommand(app, flashRequest, address);

    CLI::App* history =
        app.add_subcommand("history", "List the flash attempts on record, newest first");
    bool historyJson = false;
    history->add_flag("--json", historyJson, "print one JSON object");

    // Run bare, it tells what it can do, as a usage error: nothing was asked of it.
    if (argc == 1) {
        std::fputs(app.help().c_str(), stderr);
        return ExitUsage;
    }
    if (const std::optional<std::string> unknown = UnknownCommand(argc, argv)) {
        Diagnose("unknown command '" + *unknown +
                 "': the commands are info, list, flash and history (morvellan-cli --help shows "
                 "the usage)");
        return ExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? ExitDone : ExitUsage;
    }
    if (info->parsed()) {
        return RunInfo(path, infoJson);
    }
    VerboseTrace trace;
    RequestTrace* const requests = verbose ? &trace : nullptr;
    if (flash->parsed()) {
        const std::optional<DriveName> drive = ParseDriveName(address);
        if (!drive) {
            Diagnose("--drive: \"" + address +
                     "\" is not a drive address. Give it as morvellan-cli list shows it: "
                     "adapter, target and LUN such as 0:1:0 or <0:1:0>, the place in the SCSI "
                     "tree such as [2:0:1:0], or the device node such as /dev/sr0.");
            return ExitUsage;
        }
        flashRequest.drive = *drive;
        return RunFlash(flashRequest, requests);
    }
    if (history->parsed()) {
        return RunHistory(historyJson);
    }
    return RunList(listJson, !noProbe, requests);
}

}  // namespace

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    int status = ExitFailed;
    try {
        status = Run(argc, argv);
    } catch (const std::exception& error) {
        // Memory gone, say: said as such, rather than the runtime's abort.
        Diagnose(std::string("internal error: ") + error.what() +
                 ". If a flash was under way, look at morvellan-cli history before you restart.");
    }
    // What was said on standard error is written before the end, unless nobody reads it.
    FinishStandardError(std::chrono::seconds(2));
    return status;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// morvellan-flasher: runs one flash for the window, in a process of its own that has no display
// and its own session, so that nothing that happens to the window can stop the block writes.
// The window starts it; it is not meant to be run by hand.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/Compatibility.h"
#include "drive/DriveAccess.h"
#include "flash/FlashProcedure.h"
#include "flash/FlashRecord.h"
#include "flash/child/FlashReport.h"
#include "flash/child/FlasherRequest.h"
#include "flash/child/ReportPipe.h"
#include "flash/child/SealedImage.h"
#include "platform/framework/AppMessageBox.h"
#include "platform/system/ShutdownLock.h"
#include "platform/system/StandardDescriptors.h"
#include "platform/system/StandardError.h"
#include "texts/ResultMessage.h"

namespace {

// What would stop or pause a program: a closed terminal, Ctrl+C, logout, Ctrl+\, Ctrl+Z.
constexpr int StopSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGTSTP};

// A line on standard error, never waited for.
void Say(const std::string& text) {
    WriteStandardError("morvellan-flasher: " + text + "\n");
}

// Reports every step to the window and, from the first block write on, lets no signal stop it:
// ignored rather than caught, since the flasher ends as soon as it has told the outcome and there
// is nothing a signal could ask it to do after that. It also holds the shutdown lock for the
// writes alone: the success box asks for a restart.
class FlasherSteps final : public FlashObserver, public FlashWriteGuard {
  public:
    FlasherSteps(ReportPipe& reports, FlashRecord& record) : reports(reports), record(record) {}

    void ImageAccepted(std::uint32_t blockCount) override {
        reports.Send({ReportKind::ImageAccepted, blockCount, {}, {}});
    }
    void BlockWritten(std::uint32_t blocksWritten) override {
        reports.Send({ReportKind::BlockWritten, blocksWritten, {}, {}});
    }
    void RequestRepeated(const RepeatedRequest& repeated) override {
        Say(RepeatedRequestText(repeated));
    }
    void WritesBegin() override {
        for (const int signal : StopSignals) {
            std::signal(signal, SIG_IGN);
        }
        record.WritesBegin();
        lock.emplace();
        reports.Send({ReportKind::WritesBegin, 0, {}, {}});
    }
    // The signals stay ignored: the program ends as soon as the outcome is told.
    void WritesEnd() override { lock.reset(); }

  private:
    ReportPipe& reports;
    FlashRecord& record;
    std::optional<ShutdownLock> lock;
};

// Whether fd is the write end of a pipe, as the window hands over for the reports: the reports
// go nowhere else, such as a file or a terminal.
bool IsReportPipe(int fd) {
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && flags >= 0 &&
           (flags & O_ACCMODE) == O_WRONLY;
}

// Moves the image and the report pipe off standard input and output, which get /dev/null, so that
// nothing this program or a library prints can reach the window as a report; closes every other
// descriptor above standard error: nothing of the window's may stay open here by mistake, such as
// a display connection not marked close-on-exec. Gives false when that cannot be done.
bool TakeHandedOver(int& imageFd, int& reportFd) {
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    const int image = ::fcntl(imageFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int report = ::fcntl(reportFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (image < 0 || report < 0 || nothing < 0 || ::dup2(nothing, imageFd) < 0 ||
        ::dup2(nothing, reportFd) < 0) {
        return false;
    }
    ::close(nothing);
    imageFd = image;
    reportFd = report;
    return true;
}

int Refuse(ReportPipe& reports, FlasherRefusal refusal, const std::string& why) {
    reports.Send({ReportKind::Refused, 0, {}, refusal});
    Say(why + "; the drive is unchanged.");
    FinishStandardError(std::chrono::seconds(2));
    return 1;
}

// Started by pkexec: as root for the user PKEXEC_UID names, whose environment pkexec cleared.
bool RunByPkexec() {
    return std::getenv("PKEXEC_UID") != nullptr && ::geteuid() == 0;
}

std::string AddressText(const DriveAddress& drive) {
    return "<" + std::to_string(drive.adapter) + ":" + std::to_string(drive.target) + ":" +
           std::to_string(drive.lun) + ">";
}

// The image the window sealed, read from imageFd, which is closed after; with the header the
// arguments carry whole (they are refused otherwise).
bool ReceiveImage(const FlasherRequest& request, int imageFd, FirmwareImage& image) {
    const bool imageRead = ReadSealedImage(imageFd, request.storedChecksum, image);
    image.headerSize = static_cast<std::uint32_t>(request.header.size());
    image.headerBytes = std::make_unique<std::uint8_t[]>(request.header.size());
    std::copy(request.header.begin(), request.header.end(), image.headerBytes.get());
    ::close(imageFd);
    return imageRead;
}

// The outcome on standard error too, for a terminal the window was started from.
void SayOutcome(const FlasherRequest& request, const FlashOutcome& outcome,
                const DriveIdentity& found) {
    std::string said = OutcomeText(OutcomeOf(outcome));
    // Not after the last block: the drive took the whole image, and its text says what to do.
    if (outcome.result == FlashResult::BlockFailed) {
        said += std::string(" ") + PartialFlashAdvice;
    }
    Say("drive " + AddressText(request.drive) + ": " + said);
    if (outcome.result == FlashResult::DriveChanged) {
        Say(IdentityChangeDetail(request.identity, found));
    }
}

// The scanned drive's slot at address, or -1 when none is there.
int SlotOf(const CDriveAccess& drive, const DriveAddress& address) {
    for (int i = 0; i < drive.driveCount; ++i) {
        if (drive.driveAdapter[i] == address.adapter && drive.driveTarget[i] == address.target &&
            drive.driveLun[i] == address.lun) {
            return i;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    // The window may be gone by the time a report is written: that must not end the flash.
    std::signal(SIGPIPE, SIG_IGN);

    const std::optional<FlasherRequest> request =
        ParseFlasherArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!request) {
        std::fprintf(stderr,
                     "morvellan-flasher: the window starts this program for a flash; "
                     "flash from a terminal with morvellan-cli instead.\n");
        return 2;
    }
    int imageFd = request->imageFd;
    int reportFd = request->reportFd;
    if (!IsReportPipe(reportFd) || !TakeHandedOver(imageFd, reportFd)) {
        Say("standard output is not the window's report pipe; the drive is unchanged.");
        FinishStandardError(std::chrono::seconds(2));
        return 2;
    }
    ReportPipe reports(reportFd);

    FirmwareImage image;
    if (!ReceiveImage(*request, imageFd, image)) {
        return Refuse(reports, FlasherRefusal::BadImage,
                      "the image handed over is not sealed whole blocks");
    }

    framework::StderrMessageBox messages;
    CDriveAccess drive(messages);
    if (!drive.LoadAspi()) {
        return Refuse(reports, FlasherRefusal::NoAspi, "the ASPI library could not be opened");
    }
    // Emulated drives are for rehearsals, which need no root; as root they would mean a library
    // other than the one installed beside this program.
    if (RunByPkexec() && drive.DrivesAreEmulated()) {
        return Refuse(reports, FlasherRefusal::Emulated,
                      "run as root by pkexec, it found emulated drives and flashes none of them");
    }
    // The window has its own thread to paint with: this program's requests need none.
    drive.RunRequestsOnCallersThread();
    drive.ScanDrives();
    const int slot = SlotOf(drive, request->drive);
    if (slot < 0) {
        return Refuse(reports, FlasherRefusal::NoDrive,
                      "no drive at " + AddressText(request->drive));
    }

    const auto driveIndex = static_cast<std::uint8_t>(slot);
    // The window lists a drive it could not probe, and offers Flash for it: the drive must pass
    // what the list would have asked of it.
    if (request->identifyDrive && !IsCompatibleDrive(drive, driveIndex)) {
        FlashOutcome refused;
        refused.result = FlashResult::NotCompatible;
        refused.answer = drive.LastAnswer();
        return Refuse(reports, FlasherRefusal::NotCompatible,
                      "drive " + AddressText(request->drive) + ": " +
                          FlashFailureDetail(refused, image.blockCount));
    }

    // The window's attempt, written down before anything is sent that could change the drive.
    FlashRecord record("morvellan", request->file, drive, driveIndex, image);
    FlasherSteps steps(reports, record);
    FlashOptions options;
    options.disableDriveChecking = request->disableDriveChecking;
    const FlashOutcome outcome =
        FlashFirmware(drive, driveIndex, image, request->identity, options, steps, steps);
    // The window learns the outcome first: nothing after it (the history's lock, a standard error
    // nobody reads) may keep the user from it.
    reports.Send({ReportKind::Outcome, 0, outcome, {}});
    reports.Close();
    record.Outcome(outcome);
    SayOutcome(*request, outcome, drive.Identity(driveIndex));
    drive.ReleaseAspi();
    FinishStandardError(std::chrono::seconds(2));
    return outcome.result == FlashResult::Flashed ? 0 : 1;
}

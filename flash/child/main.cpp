// morvellan-flasher: runs one flash for the window, in a process of its own that has no display
// and its own session, so that nothing that happens to the window can stop the block writes.
// The window starts it; it is not meant to be run by hand.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "drive/DriveAccess.h"
#include "flash/FlashProcedure.h"
#include "flash/child/FlashReport.h"
#include "flash/child/FlasherRequest.h"
#include "flash/child/ReportPipe.h"
#include "flash/child/SealedImage.h"
#include "platform/framework/AppMessageBox.h"
#include "ui/ResultMessage.h"

namespace {

// What would stop or pause a program: a closed terminal, Ctrl+C, logout, Ctrl+\, Ctrl+Z.
constexpr int StopSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGTSTP};

// Reports every step to the window and, from the first block write on, lets no signal stop it.
// Ignored, not caught: a caught signal would break off a SCSI request under way, and the kernel
// restarting it would send that block twice.
class FlasherSteps final : public FlashObserver, public FlashWriteGuard {
  public:
    explicit FlasherSteps(ReportPipe& reports) : reports(reports) {}

    void ImageAccepted(std::uint32_t blockCount) override {
        reports.Send({ReportKind::ImageAccepted, blockCount, {}, {}});
    }
    void BlockWritten(std::uint32_t blocksWritten) override {
        reports.Send({ReportKind::BlockWritten, blocksWritten, {}, {}});
    }
    void WritesBegin() override {
        for (const int signal : StopSignals) {
            std::signal(signal, SIG_IGN);
        }
        reports.Send({ReportKind::WritesBegin, 0, {}, {}});
    }
    // The signals stay ignored: the program ends as soon as the outcome is told.
    void WritesEnd() override {}

  private:
    ReportPipe& reports;
};

int Refuse(ReportPipe& reports, FlasherRefusal refusal, const std::string& why) {
    std::fprintf(stderr, "morvellan-flasher: %s; the drive is unchanged.\n", why.c_str());
    reports.Send({ReportKind::Refused, 0, {}, refusal});
    return 1;
}

std::string AddressText(const DriveAddress& drive) {
    return "<" + std::to_string(drive.adapter) + ":" + std::to_string(drive.target) + ":" +
           std::to_string(drive.lun) + ">";
}

}  // namespace

int main(int argc, char** argv) {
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
    ReportPipe reports(request->reportFd);

    FirmwareImage image;
    const bool imageRead = ReadSealedImage(request->imageFd, request->storedChecksum, image);
    ::close(request->imageFd);
    if (!imageRead) {
        return Refuse(reports, FlasherRefusal::BadImage,
                      "the image handed over is not sealed whole blocks");
    }

    framework::StderrMessageBox messages;
    CDriveAccess drive(messages);
    if (!drive.LoadAspi()) {
        return Refuse(reports, FlasherRefusal::NoAspi, "the ASPI library could not be opened");
    }
    drive.ScanDrives();
    int slot = -1;
    for (int i = 0; i < drive.driveCount; ++i) {
        if (drive.driveAdapter[i] == request->drive.adapter &&
            drive.driveTarget[i] == request->drive.target &&
            drive.driveLun[i] == request->drive.lun) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        return Refuse(reports, FlasherRefusal::NoDrive,
                      "no drive at " + AddressText(request->drive));
    }

    FlasherSteps steps(reports);
    const FlashOutcome outcome = FlashFirmware(drive, static_cast<std::uint8_t>(slot), image,
                                               request->disableDriveChecking, steps, steps);
    std::string said = OutcomeText(FlashOutcomeResult(outcome.result));
    if (outcome.BlockWriteSent()) {
        said += std::string(" ") + PartialFlashAdvice;
    }
    std::fprintf(stderr, "morvellan-flasher: drive %s: %s\n", AddressText(request->drive).c_str(),
                 said.c_str());
    reports.Send({ReportKind::Outcome, 0, outcome, {}});
    drive.ReleaseAspi();
    return outcome.result == FlashResult::Flashed ? 0 : 1;
}

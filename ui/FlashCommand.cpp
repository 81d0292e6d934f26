#include <cstdint>
#include <string>

#include "drive/DriveLabel.h"
#include "ui/FirmwareDlg.h"
#include "ui/ResultMessage.h"

namespace {

// Readiness codes that let a flash go on: ready, and no disc in the drive.
constexpr std::uint32_t Ready = 0;
constexpr std::uint32_t MediumNotPresent = 0x023A00;

std::string ConfirmationText(const std::string& driveText, const FirmwareImage& image) {
    return "Close all unnecessary windows and don't touch the computer until flashing finishes. "
           "Don't forget nobody can be held responsible if something goes wrong or fails!\n\n"
           "Flashing:\n" +
           DriveNameText(driveText) + " [" + DriveRevisionText(driveText) + "]" + "\nInto:\n" +
           image.ModelText() + " [" + image.VersionText() + "]" +
           "\n\nAre you sure you want to flash?";
}

// Keeps the computer from shutting down or sleeping while blocks are being written; a drive
// left with half its firmware does not start again.
class FlashGuard {
  public:
    explicit FlashGuard(framework::Platform& platform) : platform(platform) {
        platform.BeginFlashGuard();
    }
    ~FlashGuard() { platform.EndFlashGuard(); }
    FlashGuard(const FlashGuard&) = delete;
    FlashGuard& operator=(const FlashGuard&) = delete;

  private:
    framework::Platform& platform;
};

LoadOutcome Outcome(ResultCode code) {
    return {code, {}};
}

// Everything between the user's Yes and the outcome: the image checks, the drive checks and
// the block writes, with the progress bar after each block.
LoadOutcome FlashImage(CFirmwareDlg& dlg, std::uint8_t driveIndex) {
    const FirmwareImage& image = dlg.firmwareImage;
    if (!image.imageBytes || !image.blockTable) {
        return Outcome(result::NoFirmware);
    }
    if (image.ComputeChecksum() != image.storedChecksum) {
        return Outcome(result::ChecksumMismatch);
    }
    // The loader refuses such an image already; a block write cannot describe one.
    if (image.blockCount > MaxFlashBlocks) {
        return {std::nullopt, TooLargeToFlashText};
    }

    dlg.progressBar.SetRange(0, static_cast<int>(image.blockCount));
    dlg.exitButton.EnableWindow(false);
    dlg.flashButton.EnableWindow(false);

    CDriveAccess& drive = *dlg.driveAccess;
    const std::uint32_t readiness = drive.TestUnitReady(driveIndex);
    if (readiness != Ready && readiness != MediumNotPresent) {
        return Outcome(result::NotReady);
    }
    if (!dlg.disableDriveChecking) {
        if (!drive.ProbeVendorId1(driveIndex) ||
            !drive.ProbeCapabilitiesPage(driveIndex, FirmwareBlockSize)) {
            return Outcome(result::NotCompatible);
        }
    }

    // Held for the writes alone: the success box asks for a restart, which the lock would block.
    const FlashGuard guard(dlg.GetPlatform());
    const auto count = static_cast<std::uint8_t>(image.blockCount);
    for (std::uint32_t b = 0; b < image.blockCount; ++b) {
        if (!drive.WriteFirmwareBlock(driveIndex, image.storedChecksum, image.blockTable[b],
                                      FirmwareBlockSize, static_cast<std::uint8_t>(b), count)) {
            return Outcome(result::FlashFailed);
        }
        dlg.progressBar.SetPos(static_cast<int>(b + 1));
    }
    return Outcome(result::FirmwareFlashed);
}

}  // namespace

void CFirmwareDlg::OnFlash() {
    // Flash is enabled only with a drive selected; a stale click must not read past the table.
    const int item = driveList.GetCurSel();
    const std::intptr_t slot = item == framework::CB_ERR ? -1 : driveList.GetItemData(item);
    if (!driveAccess || slot < 0 || slot >= driveAccess->driveCount) {
        return;
    }
    const auto driveIndex = static_cast<std::uint8_t>(slot);

    if (MessageBox(ConfirmationText(driveAccess->driveText[driveIndex], firmwareImage),
                   "Last warning before flashing.. ",
                   framework::MB_YESNO | framework::MB_ICONQUESTION) != framework::IDYES) {
        return;
    }

    const LoadOutcome outcome = FlashImage(*this, driveIndex);
    if (outcome.code != result::FirmwareFlashed) {
        firmwareImage.ResetImage();
        MessageBox(OutcomeText(outcome));
        OnDriveSelected();
        return;
    }
    MessageBox(ResultMessage(result::FirmwareFlashed));
    driveAccess->ReleaseAspi();
    firmwareImage.ResetImage();
    driveAccess.reset();
    platform.PostQuitMessage(1);
}

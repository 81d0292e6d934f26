// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <optional>
#include <string>

#include "drive/DriveLabel.h"
#include "flash/FlashProcedure.h"
#include "flash/FlashRecord.h"
#include "platform/system/ShutdownLock.h"
#include "ui/FirmwareDlg.h"
#include "ui/ResultMessage.h"

namespace {

// The window's share of a flash: the progress bar and buttons, and the lock against shutdown and
// sleep while blocks are being written.
class WindowFlashView : public FlashObserver, public FlashWriteGuard {
  public:
    explicit WindowFlashView(CFirmwareDlg& dlg) : dlg(dlg) {}

    void ImageAccepted(std::uint32_t blockCount) override {
        dlg.progressBar.SetRange(0, static_cast<int>(blockCount));
        dlg.exitButton.EnableWindow(false);
        dlg.flashButton.EnableWindow(false);
    }
    void BlockWritten(std::uint32_t blocksWritten) override {
        dlg.progressBar.SetPos(static_cast<int>(blocksWritten));
    }
    // Held for the writes alone: the success box asks for a restart, which the lock would block.
    void WritesBegin() override { lock.emplace(); }
    void WritesEnd() override { lock.reset(); }

  private:
    CFirmwareDlg& dlg;
    std::optional<ShutdownLock> lock;
};

}  // namespace

void CFirmwareDlg::OnFlash() {
    // Flash is enabled only with a drive selected; a stale click must not read past the table.
    const int item = driveList.GetCurSel();
    const std::intptr_t slot = item == framework::CB_ERR ? -1 : driveList.GetItemData(item);
    if (!driveAccess || slot < 0 || slot >= driveAccess->driveCount) {
        return;
    }
    const auto driveIndex = static_cast<std::uint8_t>(slot);

    const std::string& driveText = driveAccess->driveText[driveIndex];
    if (MessageBox(ConfirmationText(DriveNameText(driveText), DriveRevisionText(driveText),
                                    firmwareImage.ModelText(), firmwareImage.VersionText()),
                   ConfirmationCaption,
                   framework::MB_YESNO | framework::MB_ICONQUESTION) != framework::IDYES) {
        return;
    }

    FlashRecord record("morvellan", firmwarePath, *driveAccess, driveIndex, firmwareImage);
    WindowFlashView view(*this);
    const FlashOutcome flashed =
        FlashFirmware(*driveAccess, driveIndex, firmwareImage, disableDriveChecking, view, view);
    record.Outcome(flashed);
    const LoadOutcome outcome = FlashOutcomeResult(flashed);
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

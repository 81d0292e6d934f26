// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "drive/DriveLabel.h"
#include "drive/ModelMatch.h"
#include "drive/TerminalText.h"
#include "flash/FlashProcedure.h"
#include "flash/child/AdministratorStart.h"
#include "flash/child/ChildFlash.h"
#include "texts/ResultMessage.h"
#include "ui/FirmwareDlg.h"

namespace {

// The window's share of a flash: the progress bar and buttons. The flasher holds the lock against
// shutdown and sleep, and keeps the flash history.
class WindowFlashView : public FlashObserver {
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
    // The flasher says so on standard error; the window shows nothing of it.
    void RequestRepeated(const RepeatedRequest&) override {}

  private:
    CFirmwareDlg& dlg;
};

}  // namespace

bool CFirmwareDlg::UserAgreesToFlash(std::uint8_t driveIndex) {
    const std::string& driveText = driveAccess->driveText[driveIndex];
    // Firmware for another model is asked about first, on its own, and Enter answers No there.
    if (!ModelMatchesDrive(firmwareImage.ModelText(), driveText) &&
        MessageBox(CrossFlashWarningText(firmwareImage.ModelText(), DriveProductText(driveText)),
                   CrossFlashCaption,
                   framework::MB_YESNO | framework::MB_ICONWARNING | framework::MB_DEFBUTTON2) !=
            framework::IDYES) {
        return false;
    }
    // Beside the fixed warning: the same version again, and what could put the drive to sleep.
    std::string beside = SameVersionNote(DriveRevisionText(driveText), firmwareImage.VersionText());
    if (const std::string power = PowerWarningText(driveAccess->Power(driveIndex));
        !power.empty()) {
        beside += (beside.empty() ? "" : "\n\n") + power;
    }
    return MessageBoxWithDetail(
               ConfirmationText(DriveNameText(driveText), DriveRevisionText(driveText),
                                firmwareImage.ModelText(), firmwareImage.VersionText()),
               beside, ConfirmationCaption,
               framework::MB_YESNO | framework::MB_ICONQUESTION) == framework::IDYES;
}

void CFirmwareDlg::OnFlash() {
    // Flash is enabled only with a drive selected; a stale click must not read past the table.
    const int item = driveList.GetCurSel();
    const std::intptr_t slot = item == framework::CB_ERR ? -1 : driveList.GetItemData(item);
    if (!driveAccess || slot < 0 || slot >= driveAccess->driveCount) {
        return;
    }
    const auto driveIndex = static_cast<std::uint8_t>(slot);

    if (!UserAgreesToFlash(driveIndex)) {
        return;
    }

    // This session may not send vendor commands: only the flasher runs as root, through pkexec
    // with an administrator's consent, and identifies the drive first, as the list could not.
    std::filesystem::path flasher = flasherProgram;
    FlasherStart start;
    std::optional<ChildFlashOutcome> refused;
    if (!mayProbeDrives) {
        const AdministratorStart asRoot = StartAsAdministrator(administratorTools, flasherProgram);
        if (asRoot.failure != FlasherFailure::None) {
            refused = ChildFlashOutcome{{}, asRoot.failure, asRoot.detail};
        } else if (MessageBox(AdministratorFlashText, AdministratorFlashCaption,
                              framework::MB_YESNO | framework::MB_ICONQUESTION) !=
                   framework::IDYES) {
            return;
        }
        flasher = asRoot.flasher;
        start.pkexec = administratorTools.pkexec;
        start.identifyDrive = true;
    }

    // The flash runs in the flasher, where no signal, lost display or end of this window can stop
    // its block writes; the window shows its steps as they come.
    WindowFlashView view(*this);
    const DriveAddress address{driveAccess->driveAdapter[driveIndex],
                               driveAccess->driveTarget[driveIndex],
                               driveAccess->driveLun[driveIndex]};
    const DriveIdentity warnedOf = scannedDrives.at(driveIndex);
    if (!refused) {
        // The flasher holds the drive for itself: this process lets go of it first.
        driveAccess->CloseDrive(driveIndex);
    }
    const ChildFlashOutcome run = refused
                                      ? *refused
                                      : FlashInChild(flasher, firmwarePath, firmwareImage, address,
                                                     warnedOf, disableDriveChecking, view, start);
    ShowFlashOutcome(run, driveIndex);
}

void CFirmwareDlg::ShowFlashOutcome(const ChildFlashOutcome& run, std::uint8_t driveIndex) {
    const Outcome outcome = OutcomeOf(run);
    if (outcome.code != result::FirmwareFlashed) {
        // The box keeps its fixed words, with what happened and what to do below them; which
        // request the drive refused, and its sense, go to standard error as well.
        const std::string advice = FlashFailureAdvice(run, firmwareImage.blockCount);
        const std::string detail = FlashFailureDetail(run.flash, firmwareImage.blockCount);
        if (!detail.empty()) {
            const std::string label = DriveLabel(
                driveAccess->driveAdapter[driveIndex], driveAccess->driveTarget[driveIndex],
                driveAccess->driveLun[driveIndex], driveAccess->driveText[driveIndex]);
            std::fprintf(stderr, "morvellan: %s: %s\n", TerminalText(label).c_str(),
                         detail.c_str());
        }
        firmwareImage.ResetImage();
        MessageBoxWithDetail(OutcomeText(outcome), advice);
        OnDriveSelected();
        return;
    }
    MessageBox(ResultMessage(result::FirmwareFlashed));
    driveAccess->ReleaseAspi();
    firmwareImage.ResetImage();
    driveAccess.reset();
    platform.PostQuitMessage(1);
}

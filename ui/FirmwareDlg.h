// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drive/DriveAccess.h"
#include "firmware/FirmwareImage.h"
#include "flash/child/AdministratorStart.h"
#include "flash/child/ChildFlash.h"
#include "platform/framework/Controls.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/Platform.h"

// The main window: the drive list, the selected drive's and the loaded firmware's texts, the
// progress bar and the three commands. It owns the drive access and the loaded firmware.
class CFirmwareDlg : public framework::CDialog {
  public:
    explicit CFirmwareDlg(framework::Platform& platform, framework::CDialog* parent = nullptr);
    ~CFirmwareDlg() override;

    std::unique_ptr<CDriveAccess> driveAccess;
    // Each drive of the table as the scan found it: a flash writes only to the drive the list
    // and the last warning showed.
    std::vector<DriveIdentity> scannedDrives;
    FirmwareImage firmwareImage;  // its firmwareLoaded flag is the window's
    std::string firmwarePath;     // the loaded file's, for the flash history
    bool showInitialWarning;
    bool showAllDrives;
    bool disableDriveChecking;
    // A firmware file named on the command line: opened as a chosen one once the drives are
    // listed. Empty for none.
    std::string fileToOpen;
    // The program that runs a flash's block writes for the window.
    std::filesystem::path flasherProgram = FlasherBesideProgram();
    // What runs that program as root, for a session that may not send vendor commands.
    AdministratorTools administratorTools;
    // Whether this session may send vendor commands, as the drive library says once loaded. When
    // not, the window lists the drives without probing them and offers Flash for the one
    // selected; the flasher, run as root, identifies the drive first.
    bool mayProbeDrives = true;
    framework::CStatic driveVersionText;
    framework::CStatic driveNameText;
    framework::CButton exitButton;
    framework::CStatic imageVersionText;
    framework::CStatic imageModelText;
    framework::CProgressCtrl progressBar;
    framework::CEdit fileNameEdit;
    framework::CComboBox driveList;
    framework::CButton flashButton;
    framework::HICON appIcon;

    void DoDataExchange(framework::CDataExchange& dx) override;
    bool OnInitDialog() override;

    void FillDriveList();
    // Names each listed drive whose last flash in the history did not finish, and what to do.
    void TellOfUnfinishedFlashes();
    // The refresh: selected drive's texts, loaded firmware's texts, Exit and Flash.
    void OnDriveSelected();
    void ShowLoadedInfo();
    void ClearLoadedInfo();
    void SetFileNameText(const std::string& text);
    bool IsCompatibleDrive(std::uint8_t driveIndex);

    // The commands of the three buttons.
    void OnOpenFirmware();
    void OnFlash();
    // The cross-flash box when the model differs, then the last warning; true on Yes to both.
    bool UserAgreesToFlash(std::uint8_t driveIndex);
    // The outcome's box; after a flash, the window ends.
    void ShowFlashOutcome(const ChildFlashOutcome& run, std::uint8_t driveIndex);
    void OnExit();
    // What "Open firmware..." does once a file is chosen; a file dropped on the window or named
    // on the command line takes the same way.
    void OpenFirmwareFile(const framework::ChosenFile& chosen);

    void OnCommand(int controlId, int notification) override;
    void OnPaint() override;
    framework::HICON OnQueryDragIcon() override;
    void OnDropFiles(const std::string& path) override;
};

// Where a minimised window draws its icon: the centre, rounded as signed division truncates.
struct IconPoint {
    int x;
    int y;
};
IconPoint MinimisedIconPosition(framework::ClientSize client, framework::ClientSize icon);

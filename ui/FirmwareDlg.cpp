// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FirmwareDlg.h"

#include "MorvellanVersion.h"
#include "drive/Compatibility.h"
#include "drive/DriveLabel.h"
#include "drive/RightsAdvice.h"
#include "flash/UnfinishedFlash.h"
#include "platform/framework/FileChoice.h"
#include "platform/system/FlashHistory.h"
#include "texts/ResultMessage.h"
#include "ui/resources/FirmwareDialogLayout.h"
#include "ui/resources/Resource.h"

using framework::CDataExchange;
using framework::DDX_Control;

namespace {

// Runs the main window: it warns the user, scans for drives, shows the selected drive beside the
// loaded firmware and decides when Flash can be pressed. OnInitDialog starts the work and calls
// FillDriveList, which creates driveAccess and stores each drive's index in its list item;
// OnDriveSelected and TellOfUnfinishedFlashes read that index back. OnCommand sends clicks and
// selection changes to their handlers. The Flash button depends on shared state: driveAccess,
// mayProbeDrives, disableDriveChecking and whether firmwareImage is loaded.
constexpr const char* windowCaption = "Morvellan v" MORVELLAN_VERSION " [by Tavrin]";

constexpr const char* warningCaption = "Read carefully before proceeding!";
constexpr const char* warningText =
    "Firmware flashing is a very dangerous process in which you can permanently damage your "
    "drive. Please double check the firmware you are trying to flash the drive with. I (the author "
    "of this program) will not be held responsible for any damage caused by using this program to "
    "your drive. You are flashing at your own risk.\n\nMorvellan is in experimental stage so think "
    "3 times before using it!\n\n Do you want to proceed?";

}  // namespace

// Starts with the warning on and the compatibility check in force. OnInitDialog and FillDriveList
// read these flags, so other values must be set before the dialog opens.
CFirmwareDlg::CFirmwareDlg(framework::Platform& windowSystem, framework::CDialog* parent)
    : CDialog(windowSystem, FirmwareDialogLayout(), parent),
      showInitialWarning(true),
      showAllDrives(false),
      disableDriveChecking(false),
      appIcon(windowSystem.LoadIcon(IDR_MAINFRAME)) {}

CFirmwareDlg::~CFirmwareDlg() = default;

// Ties each member to the control with its id; a control added to the layout needs a line here
// before its member can be used.
void CFirmwareDlg::DoDataExchange(CDataExchange& dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_DRIVE_VERSION, driveVersionText);
    DDX_Control(dx, IDC_DRIVE_NAME, driveNameText);
    DDX_Control(dx, IDC_EXIT, exitButton);
    DDX_Control(dx, IDC_IMAGE_VERSION, imageVersionText);
    DDX_Control(dx, IDC_IMAGE_MODEL, imageModelText);
    DDX_Control(dx, IDC_PROGRESS, progressBar);
    DDX_Control(dx, IDC_FILE_NAME, fileNameEdit);
    DDX_Control(dx, IDC_DRIVE_LIST, driveList);
    DDX_Control(dx, IDC_FLASH, flashButton);
}

bool CFirmwareDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(appIcon, true);
    SetIcon(appIcon, false);
    SetWindowText(windowCaption);
    firmwareImage.ResetImage();

    bool proceeding = true;
    if (showInitialWarning &&
        MessageBox(warningText, warningCaption, framework::MB_YESNO | framework::MB_ICONQUESTION) ==
            framework::IDNO) {
        // OnOK does not leave this function. The scan and the notice below still run, and
        // proceeding only holds back file dropping and the opening of fileToOpen.
        OnOK();
        proceeding = false;
    }
    FillDriveList();
    // Told even to a user who is leaving: a drive left half flashed must not be restarted.
    TellOfUnfinishedFlashes();
    if (proceeding) {
        DragAcceptFiles();
        // Has to come after FillDriveList, which clears firmwareLoaded and the file name and would
        // undo a file opened earlier.
        if (!fileToOpen.empty()) {
            OpenFirmwareFile(framework::ChosenFileFromPath(fileToOpen));
        }
    }
    return true;
}

void CFirmwareDlg::FillDriveList() {
    driveAccess = std::make_unique<CDriveAccess>(platform.AppMessages());
    // Whether an empty list needs a word of its own: not when a box has said why already (the
    // library's, the missing rights', the scan's).
    bool emptyListUnexplained = false;
    // Stays true when the library does not load, so that only a missing right, and not a missing
    // library, lifts the compatibility test in OnDriveSelected.
    mayProbeDrives = true;
    if (driveAccess->LoadAspi()) {
        mayProbeDrives = driveAccess->CanSendVendorCommands();
        if (!mayProbeDrives) {
            // The drives' names pass without the right; what Flash will do then needs saying.
            platform.AppMessages().AfxMessageBox(
                WindowRightsText(driveAccess->Rights(), !disableDriveChecking));
        }
        // ScanDrives must stand to the left of &&: the drives have to be scanned even when they
        // may not be probed, and the other order would skip the scan.
        emptyListUnexplained = driveAccess->ScanDrives() && mayProbeDrives;
    }
    scannedDrives.clear();
    // Records the identity of every drive of the scan, busy ones included, so that scannedDrives
    // and the arrays of driveAccess share one index.
    for (int i = 0; i < driveAccess->driveCount; ++i) {
        scannedDrives.push_back(driveAccess->Identity(static_cast<std::uint8_t>(i)));
    }
    // Cleared before OnDriveSelected runs below, which then empties the firmware's fields and
    // keeps Flash off.
    firmwareImage.firmwareLoaded = false;

    driveList.ResetContent();
    int inserted = 0;
    std::vector<std::string> busy;
    for (int i = 0; i < driveAccess->driveCount; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        const std::string label =
            DriveLabel(driveAccess->driveAdapter[i], driveAccess->driveTarget[i],
                       driveAccess->driveLun[i], driveAccess->driveText[i]);
        // Another program holds it, a flash perhaps: no probe, and no Flash offered for it.
        if (driveAccess->IsDriveBusy(index)) {
            busy.push_back(label);
            continue;
        }
        // Probes this session may not send would leave out every drive; the flasher sends them.
        if (!showAllDrives && !disableDriveChecking && mayProbeDrives &&
            !IsCompatibleDrive(index)) {
            // The probe is the last operand of the condition, so it is sent only when neither
            // option lifts the check and this session may send it.
            continue;
        }
        driveList.InsertString(inserted, label);
        // List position and drive index part ways once a drive is left out: with drives 0, 1 and 2
        // and drive 1 busy, item 1 carries the value 2. Code that starts from the list must
        // therefore go through GetItemData.
        driveList.SetItemData(inserted, i);
        ++inserted;
    }
    driveList.SetCurSel(0);
    OnDriveSelected();
    SetFileNameText("");
    if (!busy.empty()) {
        platform.AppMessages().AfxMessageBox(BusyDrivesText(busy));
    }
    // Drives another program holds are named above; with nothing else found that says it all.
    const int found = driveAccess->driveCount - static_cast<int>(busy.size());
    // Two drives that are both busy give found = 0 and no second box; one busy and one
    // incompatible drive give found = 1 and the text for one drive; no drives at all give the text
    // for 0.
    if (inserted == 0 && emptyListUnexplained && (found > 0 || busy.empty())) {
        platform.AppMessages().AfxMessageBox(EmptyDriveListText(found));
    }
}

void CFirmwareDlg::TellOfUnfinishedFlashes() {
    const FlashHistoryFile history = ReadFlashHistory();
    // Without a history that was read, or without a scan, there is nothing to compare, and the
    // user is told nothing.
    if (history.state != FlashHistoryFile::State::Read || !driveAccess) {
        return;
    }
    std::vector<DriveOnList> listed;
    for (int item = 0; item < driveList.GetCount(); ++item) {
        const auto i = static_cast<std::size_t>(driveList.GetItemData(item));
        listed.push_back({driveAccess->driveAdapter[i], driveAccess->driveTarget[i],
                          driveAccess->driveLun[i], driveAccess->driveText[i]});
    }
    const std::vector<UnfinishedFlash> unfinished =
        UnfinishedFlashes(history.bytes, listed, driveAccess->DrivesAreEmulated());
    if (!unfinished.empty()) {
        platform.AppMessages().AfxMessageBox(UnfinishedFlashText(unfinished));
    }
}

void CFirmwareDlg::OnDriveSelected() {
    const int selected = driveList.GetCurSel();
    // Without a selected drive the loaded firmware stays on show, as its texts do not depend on a
    // drive, but Flash is off for want of a target.
    if (selected == framework::CB_ERR || !driveAccess) {
        driveNameText.SetWindowText("");
        driveVersionText.SetWindowText("");
        if (firmwareImage.firmwareLoaded) {
            ShowLoadedInfo();
        } else {
            ClearLoadedInfo();
        }
        exitButton.EnableWindow(true);
        flashButton.EnableWindow(false);
        return;
    }

    const auto index = static_cast<std::uint8_t>(driveList.GetItemData(selected));
    const std::string& text = driveAccess->driveText[index];
    driveNameText.SetWindowText(DriveNameText(text));
    driveVersionText.SetWindowText(DriveRevisionText(text));

    if (firmwareImage.firmwareLoaded) {
        ShowLoadedInfo();
        // If this session may not probe, Flash is offered unchecked and the flasher does the
        // identifying. The probe comes last here too, so selecting a drive sends it nothing when
        // an earlier operand is true.
        const bool flashAllowed =
            disableDriveChecking || !mayProbeDrives || IsCompatibleDrive(index);
        exitButton.EnableWindow(true);
        flashButton.EnableWindow(flashAllowed);
    } else {
        ClearLoadedInfo();
        exitButton.EnableWindow(true);
        flashButton.EnableWindow(false);
    }
}

void CFirmwareDlg::ShowLoadedInfo() {
    imageModelText.SetWindowText(firmwareImage.ModelText());
    imageVersionText.SetWindowText(firmwareImage.VersionText());
}

void CFirmwareDlg::ClearLoadedInfo() {
    imageModelText.SetWindowText("");
    imageVersionText.SetWindowText("");
}

void CFirmwareDlg::SetFileNameText(const std::string& text) {
    fileNameEdit.SetWindowText(text);
}

bool CFirmwareDlg::IsCompatibleDrive(std::uint8_t driveIndex) {
    // The leading :: picks the free function; without it the name would find this member. A
    // missing driveAccess counts as not compatible.
    return driveAccess && ::IsCompatibleDrive(*driveAccess, driveIndex);
}

void CFirmwareDlg::OnExit() {
    firmwareImage.ResetImage();
    OnOK();
}

void CFirmwareDlg::OnCommand(int controlId, int notification) {
    // Every click returns from this block, even one with an unknown id, so only other
    // notifications reach the test for the drive list.
    if (notification == framework::BN_CLICKED) {
        switch (controlId) {
            case IDC_OPEN_FIRMWARE:
                OnOpenFirmware();
                return;
            case IDC_FLASH:
                OnFlash();
                return;
            case IDC_EXIT:
                OnExit();
                return;
            default:
                return;
        }
    }
    if (notification == framework::CBN_SELCHANGE && controlId == IDC_DRIVE_LIST) {
        OnDriveSelected();
    }
}

void CFirmwareDlg::OnPaint() {
    framework::DialogWindow* window = Window();
    // Only a minimised window is painted by hand; otherwise, and when there is no window, the
    // default handling takes over.
    if (window == nullptr || !window->IsIconic()) {
        Default();
        return;
    }
    // The background is erased first, since doing it after DrawIcon would wipe the icon out.
    window->EraseIconBackground();
    const IconPoint at =
        MinimisedIconPosition(window->GetClientSize(), window->GetSystemIconSize());
    window->DrawIcon(at.x, at.y, appIcon);
}

framework::HICON CFirmwareDlg::OnQueryDragIcon() {
    return appIcon;
}

IconPoint MinimisedIconPosition(framework::ClientSize client, framework::ClientSize icon) {
    // C++ division truncates toward zero, as the centring needs for a negative difference.
    return IconPoint{(client.cx - icon.cx + 1) / 2, (client.cy - icon.cy + 1) / 2};
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FirmwareApp.h"

#include "ui/FirmwareDlg.h"

// Carries the switches found in the command line and the file to open into the main window's
// dialog, then blocks in DoModal until it closes, so SetPlatform and fileToOpen have to come
// before InitInstance.
CFirmwareApp theApp;

bool CFirmwareApp::InitInstance() {
    Enable3dControls();

    CFirmwareDlg dlg(GetPlatform());
    const std::string& commandLine = framework::GetCommandLineA();
    if (FindOption(commandLine, Switches[0])) {
        dlg.showInitialWarning = false;
    }
    if (FindOption(commandLine, Switches[1])) {
        dlg.showAllDrives = true;
    }
    if (FindOption(commandLine, Switches[2])) {
        dlg.disableDriveChecking = true;
    }
    dlg.fileToOpen = fileToOpen;

    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;  // the window ends with this function
    return false;
}

bool CFirmwareApp::FindOption(const std::string& commandLine, const std::string& option) {
    const std::size_t found = commandLine.find(option);
    // For "/showAllDrives" alone find gives 0, so false; for "x /showAllDrives" it gives 2, so
    // true.
    return found != std::string::npos && found != 0;
}

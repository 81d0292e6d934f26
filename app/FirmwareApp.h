// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>

#include "platform/framework/WinApp.h"

// The application object: reads the three switches into the main window and runs it.
class CFirmwareApp : public framework::CWinApp {
  public:
    CFirmwareApp() = default;
    ~CFirmwareApp() override = default;

    // The switches, in the order they are tested.
    static constexpr std::array<const char*, 3> Switches{"/noInitialWarningMessage",
                                                         "/showAllDrives", "/disableDriveChecking"};

    // A firmware file named on the command line, for the window to open; empty for none.
    std::string fileToOpen;

    // Runs the main window modally; always false, so the program ends when the window does.
    bool InitInstance() override;

    // Whether option occurs in commandLine, letter case and all, anywhere but at its very start.
    static bool FindOption(const std::string& commandLine, const std::string& option);
};

extern CFirmwareApp theApp;

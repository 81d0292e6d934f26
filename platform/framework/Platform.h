// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/framework/AppMessageBox.h"
#include "platform/framework/DialogWindow.h"

namespace framework {

class CDialog;

// The window system as the program sees it.
class Platform {
  public:
    virtual ~Platform() = default;

    // Builds the dialog's window from its layout, binds it to the dialog, calls OnInitDialog and
    // delivers the window's events to the dialog until EndDialog or PostQuitMessage ends the run.
    // While the run waits for a drive request, the window stays painted but takes no input and
    // refuses to close.
    // Returns the result given to EndDialog, or -1 when the quit request ended the run.
    virtual int RunModal(CDialog& dialog) = 0;

    // The application's own message box, captioned with the program's name.
    virtual AppMessageBox& AppMessages() = 0;

    // An icon of the program's resources; none when there is no such resource.
    virtual HICON LoadIcon(int resourceId) = 0;

    // Asks for the running modal run to end and the program with it.
    virtual void PostQuitMessage(int exitCode) = 0;
};

}  // namespace framework

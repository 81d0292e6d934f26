// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/framework/Dialog.h"
#include "platform/framework/Platform.h"

namespace framework {

// The program path and the arguments joined by single blanks: the command line as one string.
std::string CommandLineFromArgv(int argc, const char* const* argv);

// The command line the program was started with, as set by SetCommandLine.
const std::string& GetCommandLineA();
void SetCommandLine(std::string commandLine);

// The application object: main() gives it the platform and calls InitInstance once; the program
// ends when InitInstance returns false.
class CWinApp {
  public:
    // The application has no name of its own: message boxes without a caption take the
    // executable's file name without its extension.
    CWinApp() = default;
    virtual ~CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance() = 0;

    // There is no separate 3-D look for controls here; kept so start-up reads as it should.
    bool Enable3dControls() { return true; }

    void SetPlatform(Platform& windowSystem) { platform = &windowSystem; }
    Platform& GetPlatform() const { return *platform; }

    CDialog* m_pMainWnd = nullptr;

  private:
    Platform* platform = nullptr;
};

}  // namespace framework

// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "MorvellanVersion.h"
#include "app/FirmwareApp.h"
#include "app/WindowArguments.h"
#include "drive/TerminalText.h"
#include "platform/framework/qt/QtPlatform.h"
#include "platform/framework/qt/RootHome.h"
#include "platform/system/StandardDescriptors.h"
#include "ui/resources/Resource.h"

namespace {

// Without a display Qt would abort with an error of its own; say what to do instead.
bool DisplayAvailable() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

QtMessageHandler qtMessages = nullptr;

// A display that is named but cannot be opened (not running, or this user, say root after sudo,
// may not use it) makes Qt abort while the application starts, telling the user to reinstall.
// Qt's own lines before it name the display; end with what to do instead of a core dump.
void OnStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        qtMessages(type, context, text);
        return;
    }
    std::fprintf(stderr,
                 "morvellan: the window cannot be opened on this display (see above). Check that "
                 "the desktop session is running and that this user may use it (as root, start "
                 "it with 'sudo -E morvellan' to keep the session's XAUTHORITY), run it under a "
                 "virtual display with 'xvfb-run -a morvellan', or use morvellan-cli.\n");
    std::_Exit(1);
}

constexpr const char* HelpText =
    "Usage: morvellan [/noInitialWarningMessage] [/showAllDrives] [/disableDriveChecking] [FILE]\n"
    "       morvellan -h | --help | --version\n"
    "\n"
    "Opens the window that writes new firmware into BenQ CD/DVD drives, and in it FILE, a\n"
    "firmware file (.exe or .cvt), as \"Open firmware...\" would.\n"
    "\n"
    "  /noInitialWarningMessage  show no warning box at start\n"
    "  /showAllDrives            list every optical drive, BenQ-compatible or not\n"
    "  /disableDriveChecking     list every drive, send no identification probe, and offer\n"
    "                            Flash for any drive once firmware is loaded\n"
    "  -h, --help                print this help and exit\n"
    "  --version                 print the version and exit\n"
    "\n"
    "The switches are matched exactly, letter case included, anywhere on the command line, so\n"
    "an argument that holds one counts as that switch and never as FILE. After --, an\n"
    "argument that starts with - is a file name.\n"
    "The drives are those of the ASPI library libwnaspi32.so that the dynamic loader finds:\n"
    "LD_LIBRARY_PATH=<build>/aspi/emulator gives emulated drives for a rehearsal.\n"
    "morvellan-cli checks firmware files, lists and flashes the drives from a terminal.\n";

}  // namespace

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    // Answered without a display, so that a package can be checked where there is none.
    const WindowArguments arguments = ReadWindowArguments(argc, argv);
    if (arguments.help) {
        std::fputs(HelpText, stdout);
        return 0;
    }
    if (!arguments.mistake.empty()) {
        std::fprintf(stderr, "morvellan: %s (morvellan --help shows the usage)\n",
                     TerminalUtf8Text(arguments.mistake).c_str());
        return 2;
    }
    if (arguments.version) {
        std::printf("morvellan %s\n", MORVELLAN_VERSION);
        return 0;
    }
    // Before Qt takes its own options out of argv.
    framework::SetCommandLine(framework::CommandLineFromArgv(argc, argv));

    if (!DisplayAvailable()) {
        std::fprintf(stderr,
                     "morvellan: no display to open the window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set).\nStart it from a desktop session, under a virtual "
                     "display with 'xvfb-run -a morvellan', or use morvellan-cli.\n");
        return 1;
    }

    framework::KeepRootOutOfTheUsersHome();
    qtMessages = qInstallMessageHandler(OnStartUpMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(qtMessages);
    QGuiApplication::setDesktopFileName("org.morvellan.Morvellan");
    framework::QtPlatform platform;
    platform.SetApplicationIcon(platform.LoadIcon(IDR_MAINFRAME));

    // A file named here is shown as the file system names it, as one the dialog gave.
    platform.Texts().NoteFileName(arguments.file);
    theApp.fileToOpen = arguments.file;
    theApp.SetPlatform(platform);
    theApp.InitInstance();
    return 0;
}

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/FirmwareApp.h"
#include "platform/framework/qt/QtPlatform.h"
#include "ui/resources/Resource.h"

namespace {

// Without a display Qt would abort with an error of its own; say what to do instead.
bool DisplayAvailable() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt takes its own options out of argv.
    framework::SetCommandLine(framework::CommandLineFromArgv(argc, argv));

    if (!DisplayAvailable()) {
        std::fprintf(stderr,
                     "morvellan: no display to open the window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set).\nStart it from a desktop session, under a virtual "
                     "display with 'xvfb-run -a morvellan', or use morvellan-cli.\n");
        return 1;
    }

    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName("morvellan");
    framework::QtPlatform platform;
    QApplication::setWindowIcon(platform.IconOf(platform.LoadIcon(IDR_MAINFRAME)));

    theApp.SetPlatform(platform);
    theApp.InitInstance();
    return 0;
}

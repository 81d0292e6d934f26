// SPDX-License-Identifier: GPL-3.0-or-later
// The AppStream screenshot: the window as morvellan builds it, on the emulated drives, with a
// firmware file opened as from the command line, saved as a PNG once it is on screen.
//
// Usage: morvellan_screenshot FIRMWARE OUT.png   (on a display: xvfb-run where there is none)

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "platform/framework/qt/QtPlatform.h"
#include "ui/FirmwareDlg.h"
#include "ui/resources/Resource.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: morvellan_screenshot FIRMWARE OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QApplication application(argc, argv);
    framework::QtPlatform platform;
    platform.SetApplicationIcon(platform.LoadIcon(IDR_MAINFRAME));
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;
    dlg.fileToOpen = argv[1];

    bool saved = false;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* active = QApplication::activeModalWidget();
        // A box instead (a refused file, no drive library), or no window in ten seconds: none.
        if (auto* box = qobject_cast<QMessageBox*>(active); box != nullptr || ++ticks > 1000) {
            std::fprintf(stderr, "morvellan_screenshot: no window to take\n");
            platform.PostQuitMessage(1);
            if (box != nullptr) {
                box->done(QMessageBox::Ok);
            }
            return;
        }
        auto* window = qobject_cast<QDialog*>(active);
        // A few rounds of the event loop first: the icons come once the window is shown.
        if (window == nullptr || !window->isVisible() || ticks < 20) {
            return;
        }
        saved = window->grab().toImage().save(out, "PNG");
        window->reject();
    });
    poll.start(10);
    dlg.DoModal();
    if (!saved) {
        std::fprintf(stderr, "morvellan_screenshot: %s was not written\n", argv[2]);
        return 1;
    }
    return 0;
}

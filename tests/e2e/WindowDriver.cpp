// SPDX-License-Identifier: GPL-3.0-or-later
// The window as morvellan builds it, on whatever display Qt is given, with a firmware file
// opened and Flash pressed from inside the program: for a display that no tool can type into
// (Wayland). The cross-flash box that the demo firmware brings is answered Yes by its button;
// every other message box with Return: Yes to the last warning, OK to the outcome.
//
// Usage: e2e_window_driver FIRMWARE.cvt

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "platform/framework/qt/QtPlatform.h"
#include "platform/winapi/File.h"
#include "texts/ResultMessage.h"
#include "ui/FirmwareDlg.h"
#include "ui/resources/Resource.h"

namespace {

QPushButton* FlashButton(QDialog& window) {
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->property("controlId").toInt() == IDC_FLASH) {
            return button;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_window_driver FIRMWARE.cvt\n");
        return 2;
    }
    const std::string firmware = argv[1];
    QApplication application(argc, argv);
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;
    dlg.flasherProgram = MORVELLAN_FLASHER;

    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* active = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(active); box != nullptr && box->isVisible()) {
            std::fprintf(stderr, "driver: answering the box '%s'\n",
                         box->windowTitle().toLocal8Bit().constData());
            if (box->windowTitle() == CrossFlashCaption) {
                box->button(QMessageBox::Yes)->click();
                return;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            return;
        }
        auto* window = qobject_cast<QDialog*>(active);
        if (opened || window == nullptr || !window->isVisible()) {
            return;
        }
        // What "Open firmware..." does once the file is chosen.
        opened = true;
        winapi::CFile file;
        if (!file.Open(firmware) || !dlg.firmwareImage.LoadFromCvt(file).Loaded()) {
            std::fprintf(stderr, "driver: %s does not load\n", firmware.c_str());
            std::exit(1);
        }
        dlg.firmwareImage.firmwareLoaded = true;
        dlg.firmwarePath = firmware;
        dlg.SetFileNameText(firmware);
        dlg.OnDriveSelected();
        QPushButton* flash = FlashButton(*window);
        if (flash == nullptr || !flash->isEnabled()) {
            std::fprintf(stderr, "driver: Flash is not offered\n");
            std::exit(1);
        }
        QTimer::singleShot(0, flash, &QPushButton::click);
    });
    poll.start(20);
    dlg.DoModal();
    return 0;
}

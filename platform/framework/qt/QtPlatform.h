// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "platform/framework/AppMessageBox.h"
#include "platform/framework/Platform.h"
#include "platform/framework/qt/DisplayText.h"

namespace framework {

class QtDialogWindow;

// The window system on Qt 6 Widgets; needs a QApplication. The icon of resource id N is every
// image in the Qt resource folder ":/icons/N".
class QtPlatform final : public Platform, public AppMessageBox {
  public:
    QtPlatform();
    ~QtPlatform() override;

    int RunModal(CDialog& dialog) override;
    AppMessageBox& AppMessages() override { return *this; }
    HICON LoadIcon(int resourceId) override;
    void PostQuitMessage(int exitCode) override;

    // The application's box: OK only, the warning icon, captioned with the program's name,
    // owned by the window on screen if there is one.
    void AfxMessageBox(const std::string& text) override;

    // The program's name: the executable's file name without its extension.
    QString ApplicationName() const;
    QIcon IconOf(HICON icon) const;
    // The icon of the windows that have none of their own (the boxes, the file dialog). Qt is
    // given it only once a window has been shown: a window created while it is set decodes every
    // size of it for the window manager before it can be mapped.
    void SetApplicationIcon(HICON icon);
    void ShowApplicationIcon();
    // Shows the application's icon as soon as the event loop of a window about to be shown runs.
    void ShowApplicationIconOnceShown(QObject* window);
    // True while a drive request is waiting and the window is only kept painted.
    bool Busy() const { return busyDepth > 0; }
    // How the window's texts become characters on screen.
    DisplayText& Texts() { return displayText; }

  private:
    class InputDuringWait;
    void PumpWhileWaiting();

    mutable std::map<int, QIcon> icons;  // by resource id
    QIcon applicationIcon;
    bool applicationIconShown = false;
    std::vector<QtDialogWindow*> openWindows;
    std::unique_ptr<InputDuringWait> inputFilter;
    bool quitRequested = false;
    int busyDepth = 0;
    DisplayText displayText;
};

}  // namespace framework

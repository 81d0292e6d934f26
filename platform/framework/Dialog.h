// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "platform/framework/Controls.h"
#include "platform/framework/DialogTemplate.h"
#include "platform/framework/DialogWindow.h"
#include "platform/framework/Platform.h"

namespace framework {

// Hands the dialog's window to DoDataExchange; saveAndValidate tells whether data is read from
// the controls (OK) or written to them (initialisation).
struct CDataExchange {
    DialogWindow& window;
    bool saveAndValidate;
};

// Binds a control object to a control id, the first time only.
void DDX_Control(CDataExchange& dx, int controlId, CWnd& control);

// A modal dialog built from a layout. The platform gives it its window for the length of the
// modal run and delivers the window's events to the handlers below.
class CDialog {
  public:
    CDialog(Platform& platform, const DialogTemplate& layout, CDialog* parent = nullptr);
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    int DoModal();

    const DialogTemplate& Layout() const { return layout; }
    CDialog* Parent() const { return parent; }
    Platform& GetPlatform() const { return platform; }

    // The platform binds the window before OnInitDialog and clears it when the window is gone.
    void AttachWindow(DialogWindow* dialogWindow) { window = dialogWindow; }
    DialogWindow* Window() const { return window; }

    // Called once after the controls exist; binds the control objects. True: the platform gives
    // the focus to the first tab stop.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange& dx);
    // The Enter key, and the program's own way to end with OK: exchanges the data, then ends.
    virtual void OnOK();
    // The Esc key and the close box.
    virtual void OnCancel();

    // A control's notification (BN_CLICKED, CBN_SELCHANGE); the dialog's message map.
    virtual void OnCommand(int controlId, int notification);
    virtual void OnPaint();
    virtual HICON OnQueryDragIcon();
    // A file dropped on the window, once DragAcceptFiles asked for them. The platform delivers a
    // drop of one file only, and none while a drive request waits or a modal box is open.
    virtual void OnDropFiles(const std::string& path);

  protected:
    bool UpdateData(bool saveAndValidate);
    void EndDialog(int result);
    // A box owned by this window; no caption means the application's name.
    int MessageBox(const std::string& text, const char* caption = nullptr, unsigned style = MB_OK);
    // The same box with a detail below its text: the fixed words stay the box's own text, and
    // the detail says what they mean and what to do.
    int MessageBoxWithDetail(const std::string& text, const std::string& detail,
                             const char* caption = nullptr, unsigned style = MB_OK);
    // The modal open-file dialog; empty when the user cancelled.
    std::optional<ChosenFile> OpenFileDialog(const std::string& title, const std::string& filter,
                                             unsigned options);
    void SetWindowText(const std::string& text);
    void SetIcon(HICON icon, bool bigIcon);
    void DragAcceptFiles(bool accept = true);

    // What an unhandled paint request gets: the window paints itself.
    void Default() {}

    Platform& platform;

  private:
    const DialogTemplate& layout;
    CDialog* parent;
    DialogWindow* window = nullptr;
};

}  // namespace framework

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace framework {

// Answers of a modal run and of message boxes.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Message box styles: the buttons (MB_OK, MB_YESNO), one icon of the icon field, and which
// button is the default one, the button Enter presses: the first unless MB_DEFBUTTON2 names the
// second (No).
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONMASK = 0xF0;
constexpr unsigned MB_DEFBUTTON2 = 0x100;

// Open-file dialog options.
constexpr unsigned OFN_HIDEREADONLY = 0x0004;
constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

// Notifications a control sends to its dialog.
constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;

// What a drop-down list answers when there is no such item or nothing is selected.
constexpr int CB_ERR = -1;

// A loaded icon: the resource it came from, or none.
struct HICON {
    int resourceId = 0;
    explicit operator bool() const { return resourceId != 0; }
    friend bool operator==(HICON, HICON) = default;
};

struct ClientSize {
    int cx = 0;
    int cy = 0;
};

// A file chosen in the open-file dialog: its full path and the characters after the last dot of
// its name (empty when the name has no dot or ends in one).
struct ChosenFile {
    std::string path;
    std::string extension;
};

// One dialog window on screen, as the dialog's code sees it: its controls addressed by id, its
// caption and icons, and the modal boxes it owns. An id that is not in the layout is ignored and
// reads answer CB_ERR or empty.
class DialogWindow {
  public:
    virtual ~DialogWindow() = default;

    virtual void SetWindowText(const std::string& text) = 0;
    virtual void SetIcon(HICON icon, bool bigIcon) = 0;

    // Static texts, edits, buttons.
    virtual void SetDlgItemText(int controlId, const std::string& text) = 0;
    virtual void EnableDlgItem(int controlId, bool enable) = 0;

    // Drop-down lists. Positions start at 0; inserting at -1 appends.
    virtual void ComboResetContent(int controlId) = 0;
    virtual int ComboInsertString(int controlId, int index, const std::string& text) = 0;
    virtual int ComboSetItemData(int controlId, int index, std::intptr_t data) = 0;
    virtual std::intptr_t ComboGetItemData(int controlId, int index) const = 0;
    virtual int ComboGetCount(int controlId) const = 0;
    // Selecting -1, or a position past the end, leaves nothing selected and answers CB_ERR.
    virtual int ComboSetCurSel(int controlId, int index) = 0;
    virtual int ComboGetCurSel(int controlId) const = 0;

    // Progress bars.
    virtual void ProgressSetRange(int controlId, int lower, int upper) = 0;
    virtual void ProgressSetPos(int controlId, int position) = 0;

    // A modal box owned by this window; no caption means the application's name. A detail that
    // is not empty is shown below the text, as its explanation. Returns the button pressed (IDOK,
    // IDYES or IDNO).
    virtual int MessageBox(const std::string& text, const std::optional<std::string>& caption,
                           unsigned style, const std::string& detail) = 0;

    // The modal open-file dialog. The filter is in Qt's notation, "Description (*.a *.b)"; the
    // patterns match letters of either case. Empty when the user cancelled.
    virtual std::optional<ChosenFile> OpenFileDialog(const std::string& title,
                                                     const std::string& filter,
                                                     unsigned options) = 0;

    // Whether a file dropped on the window reaches the dialog (CDialog::OnDropFiles).
    virtual void DragAcceptFiles(bool accept) = 0;

    // Ends the modal run with this result once the current handler returns.
    virtual void EndDialog(int result) = 0;

    // The minimised window's icon.
    virtual bool IsIconic() const = 0;
    virtual ClientSize GetClientSize() const = 0;
    virtual ClientSize GetSystemIconSize() const = 0;
    virtual void EraseIconBackground() = 0;
    virtual void DrawIcon(int x, int y, HICON icon) = 0;
};

}  // namespace framework

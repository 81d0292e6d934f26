// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/Dialog.h"
#include "platform/framework/DialogTemplate.h"
#include "platform/framework/DialogWindow.h"
#include "platform/framework/Platform.h"

namespace framework::testing {

// A stand-in for the window system in tests: it builds the dialog's controls from the layout,
// records everything the dialog does to them, answers message boxes and the open-file dialog
// from a script, and lets a test act as the user. A box or file dialog that the script does not
// answer throws std::logic_error, so a test cannot pass on an answer it never gave.

struct FakeControl {
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool enabled = true;
    std::vector<std::string> items;       // drop-down list items, in list order
    std::vector<std::intptr_t> itemData;  // the integer attached to each item
    int curSel = CB_ERR;
    int rangeLower = 0;
    int rangeUpper = 100;
    int position = 0;
    std::vector<int> positions;  // every position set, in order
};

struct ShownBox {
    bool applicationBox;  // AfxMessageBox rather than a window-owned box
    std::string text;
    std::optional<std::string> caption;  // as passed; empty means the application's name
    unsigned style;
    int answer;
    std::string detail;  // shown below the text; empty for none
};

// A scripted answer that presses Enter: the box's default button answers, as its style says.
constexpr int PressEnter = 0;

struct FileDialogCall {
    std::string title;
    std::string filter;
    unsigned options;
};

class FakePlatform;

class FakeDialogWindow final : public DialogWindow {
  public:
    FakeDialogWindow(FakePlatform& platform, CDialog& dialog);

    // The user's actions. A click on a disabled or unknown control does nothing and answers
    // false; a selection also sends CBN_SELCHANGE.
    bool Click(int controlId);
    bool Select(int controlId, int index);
    // A file dropped on the window; false, and nothing delivered, unless the dialog accepts
    // dropped files.
    bool DropFiles(const std::string& path);

    const FakeControl& Control(int controlId) const;
    // Ended by EndDialog or by the quit request.
    bool Ended() const;
    std::optional<int> EndResult() const { return endResult; }

    std::string caption;
    HICON bigIcon;
    HICON smallIcon;
    bool iconic = false;
    ClientSize clientSize{323, 322};
    ClientSize systemIconSize{32, 32};
    std::vector<std::pair<int, int>> iconsDrawn;
    int iconBackgroundErased = 0;
    bool acceptsFiles = false;

    // DialogWindow
    void SetWindowText(const std::string& text) override;
    void SetIcon(HICON icon, bool bigIcon) override;
    void SetDlgItemText(int controlId, const std::string& text) override;
    void EnableDlgItem(int controlId, bool enable) override;
    void ComboResetContent(int controlId) override;
    int ComboInsertString(int controlId, int index, const std::string& text) override;
    int ComboSetItemData(int controlId, int index, std::intptr_t data) override;
    std::intptr_t ComboGetItemData(int controlId, int index) const override;
    int ComboGetCount(int controlId) const override;
    int ComboSetCurSel(int controlId, int index) override;
    int ComboGetCurSel(int controlId) const override;
    void ProgressSetRange(int controlId, int lower, int upper) override;
    void ProgressSetPos(int controlId, int position) override;
    int MessageBox(const std::string& text, const std::optional<std::string>& caption,
                   unsigned style, const std::string& detail) override;
    std::optional<ChosenFile> OpenFileDialog(const std::string& title, const std::string& filter,
                                             unsigned options) override;
    void DragAcceptFiles(bool accept) override { acceptsFiles = accept; }
    void EndDialog(int result) override;
    bool IsIconic() const override { return iconic; }
    ClientSize GetClientSize() const override { return clientSize; }
    ClientSize GetSystemIconSize() const override { return systemIconSize; }
    void EraseIconBackground() override { ++iconBackgroundErased; }
    void DrawIcon(int x, int y, HICON icon) override;

  private:
    FakeControl* Find(int controlId);
    const FakeControl* Find(int controlId) const;

    FakePlatform& platform;
    CDialog& dialog;
    std::map<int, FakeControl> controls;
    std::optional<int> endResult;
};

class FakePlatform final : public Platform, public AppMessageBox {
  public:
    // Builds the window and runs OnInitDialog; the window stays open for the test to act on.
    FakeDialogWindow& Open(CDialog& dialog);

    // Platform: Open, then the queued user actions until the run ends. A run that is still open
    // when they are used up ends as if the user pressed Esc.
    int RunModal(CDialog& dialog) override;
    AppMessageBox& AppMessages() override { return *this; }
    HICON LoadIcon(int resourceId) override;
    void PostQuitMessage(int exitCode) override;

    // AppMessageBox
    void AfxMessageBox(const std::string& text) override;

    // The script.
    std::deque<int> messageBoxAnswers;
    std::deque<std::optional<ChosenFile>> fileDialogAnswers;
    std::deque<std::function<void(FakeDialogWindow&)>> userActions;
    std::vector<int> availableIcons{128};

    // What happened.
    std::vector<ShownBox> boxes;
    std::vector<FileDialogCall> fileDialogs;
    std::optional<int> quitCode;
    std::vector<int> modalRuns;  // the template id of every modal run, in order

    FakeDialogWindow& Window();

  private:
    friend class FakeDialogWindow;
    std::unique_ptr<FakeDialogWindow> window;
};

}  // namespace framework::testing

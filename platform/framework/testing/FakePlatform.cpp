// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/testing/FakePlatform.h"

#include <algorithm>
#include <stdexcept>

namespace framework::testing {

// Plays the window system for tests: controls are plain records in a map, and message boxes and
// file dialogs are recorded and answered from queues that the test fills. RunModal opens a window
// and feeds it the queued user actions until the dialog ends. Click, Select and DropFiles act as
// the user: they call the dialog's handlers, or return false if the window has ended or cannot
// take the action. The window's setters change the records without calling the dialog back. A
// window reads its platform's state, so the platform must outlive it.
FakeDialogWindow::FakeDialogWindow(FakePlatform& owner, CDialog& shownDialog)
    : platform(owner), dialog(shownDialog) {
    caption = std::string(dialog.Layout().caption);
    for (const ControlTemplate& control : dialog.Layout().controls) {
        if (control.id != IDC_STATIC) {
            FakeControl& fake = controls[control.id];
            fake.kind = control.kind;
            fake.text = std::string(control.text);
        }
    }
}

FakeControl* FakeDialogWindow::Find(int controlId) {
    auto found = controls.find(controlId);
    return found == controls.end() ? nullptr : &found->second;
}

const FakeControl* FakeDialogWindow::Find(int controlId) const {
    auto found = controls.find(controlId);
    return found == controls.end() ? nullptr : &found->second;
}

// Throws for an unknown id, where the setters silently do nothing, so that a mistyped id in a test
// does not pass unnoticed.
const FakeControl& FakeDialogWindow::Control(int controlId) const {
    const FakeControl* control = Find(controlId);
    if (control == nullptr) {
        throw std::logic_error("no control " + std::to_string(controlId) + " in the layout");
    }
    return *control;
}

// A quit request ends the window too, even if EndDialog was not called.
bool FakeDialogWindow::Ended() const {
    return endResult || platform.quitCode;
}

bool FakeDialogWindow::Click(int controlId) {
    const FakeControl* control = Find(controlId);
    if (Ended() || control == nullptr || !control->enabled ||
        control->kind != ControlKind::PushButton) {
        return false;
    }
    dialog.OnCommand(controlId, BN_CLICKED);
    return true;
}

bool FakeDialogWindow::Select(int controlId, int index) {
    FakeControl* control = Find(controlId);
    if (Ended() || control == nullptr || !control->enabled ||
        control->kind != ControlKind::ComboBox || index < 0 ||
        index >= static_cast<int>(control->items.size())) {
        return false;
    }
    // Set before the handler runs, so that a handler asking for the current selection gets the new
    // index. Choosing the item already selected notifies the dialog as well.
    control->curSel = index;
    dialog.OnCommand(controlId, CBN_SELCHANGE);
    return true;
}

bool FakeDialogWindow::DropFiles(const std::string& path) {
    if (Ended() || !acceptsFiles) {
        return false;
    }
    dialog.OnDropFiles(path);
    return true;
}

void FakeDialogWindow::SetWindowText(const std::string& text) {
    caption = text;
}

void FakeDialogWindow::SetIcon(HICON icon, bool big) {
    (big ? bigIcon : smallIcon) = icon;
}

void FakeDialogWindow::SetDlgItemText(int controlId, const std::string& text) {
    if (FakeControl* control = Find(controlId)) {
        control->text = text;
    }
}

void FakeDialogWindow::EnableDlgItem(int controlId, bool enable) {
    if (FakeControl* control = Find(controlId)) {
        control->enabled = enable;
    }
}

void FakeDialogWindow::ComboResetContent(int controlId) {
    if (FakeControl* control = Find(controlId)) {
        control->items.clear();
        control->itemData.clear();
        control->curSel = CB_ERR;
    }
}

int FakeDialogWindow::ComboInsertString(int controlId, int index, const std::string& text) {
    FakeControl* control = Find(controlId);
    if (control == nullptr) {
        return CB_ERR;
    }
    const int count = static_cast<int>(control->items.size());
    // An index of -1 appends; one equal to the count does the same.
    if (index == -1) {
        index = count;
    }
    if (index < 0 || index > count) {
        return CB_ERR;
    }
    control->items.insert(control->items.begin() + index, text);
    // items and itemData grow and are cleared together, so an index checked against items is good
    // for both.
    control->itemData.insert(control->itemData.begin() + index, 0);
    // Keeps the same item selected: with curSel 1, an insert at 0 or 1 moves it to 2, and one at 2
    // leaves it. CB_ERR, for no selection, is negative and stays as it is.
    if (control->curSel >= index) {
        ++control->curSel;
    }
    return index;
}

int FakeDialogWindow::ComboSetItemData(int controlId, int index, std::intptr_t data) {
    FakeControl* control = Find(controlId);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        return CB_ERR;
    }
    control->itemData[index] = data;
    return 0;
}

std::intptr_t FakeDialogWindow::ComboGetItemData(int controlId, int index) const {
    const FakeControl* control = Find(controlId);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        // An item whose data equals CB_ERR cannot be told from a failure by the result alone.
        return CB_ERR;
    }
    return control->itemData[index];
}

int FakeDialogWindow::ComboGetCount(int controlId) const {
    const FakeControl* control = Find(controlId);
    return control == nullptr ? CB_ERR : static_cast<int>(control->items.size());
}

int FakeDialogWindow::ComboSetCurSel(int controlId, int index) {
    FakeControl* control = Find(controlId);
    if (control == nullptr) {
        return CB_ERR;
    }
    if (index < 0 || index >= static_cast<int>(control->items.size())) {
        // An index out of range clears the selection and still returns CB_ERR, so a caller
        // clearing it with -1 gets that result too. Unlike Select, this sends no CBN_SELCHANGE.
        control->curSel = CB_ERR;
        return CB_ERR;
    }
    control->curSel = index;
    return index;
}

int FakeDialogWindow::ComboGetCurSel(int controlId) const {
    const FakeControl* control = Find(controlId);
    return control == nullptr ? CB_ERR : control->curSel;
}

void FakeDialogWindow::ProgressSetRange(int controlId, int lower, int upper) {
    if (FakeControl* control = Find(controlId)) {
        control->rangeLower = lower;
        control->rangeUpper = upper;
    }
}

void FakeDialogWindow::ProgressSetPos(int controlId, int position) {
    if (FakeControl* control = Find(controlId)) {
        control->position = position;
        // Keeps the whole course of the bar, repeated values included; a position is not clamped
        // to the range.
        control->positions.push_back(position);
    }
}

int FakeDialogWindow::MessageBox(const std::string& text, const std::optional<std::string>& title,
                                 unsigned style, const std::string& detail) {
    // Throws before the box is recorded, so boxes holds answered ones only.
    if (platform.messageBoxAnswers.empty()) {
        throw std::logic_error("the test gave no answer for the message box \"" + text + "\"");
    }
    int answer = platform.messageBoxAnswers.front();
    platform.messageBoxAnswers.pop_front();
    // PressEnter takes the default button: MB_YESNO gives IDYES, MB_YESNO with MB_DEFBUTTON2 gives
    // IDNO, and a style without MB_YESNO gives IDOK. The box is recorded with the button this
    // yields, not with PressEnter.
    if (answer == PressEnter) {
        const bool yesNo = (style & MB_YESNO) != 0;
        answer = !yesNo ? IDOK : (style & MB_DEFBUTTON2) != 0 ? IDNO : IDYES;
    }
    platform.boxes.push_back(ShownBox{false, text, title, style, answer, detail});
    return answer;
}

std::optional<ChosenFile> FakeDialogWindow::OpenFileDialog(const std::string& title,
                                                           const std::string& filter,
                                                           unsigned options) {
    // Recorded before the queue is checked, so the call is on record even when no answer is left.
    platform.fileDialogs.push_back(FileDialogCall{title, filter, options});
    if (platform.fileDialogAnswers.empty()) {
        throw std::logic_error("the test gave no answer for the open-file dialog");
    }
    std::optional<ChosenFile> answer = platform.fileDialogAnswers.front();
    platform.fileDialogAnswers.pop_front();
    return answer;
}

void FakeDialogWindow::EndDialog(int result) {
    // The first result stands; later calls change nothing.
    if (!endResult) {
        endResult = result;
    }
}

void FakeDialogWindow::DrawIcon(int x, int y, HICON icon) {
    // A null icon leaves no trace, and for others only the position is kept.
    if (icon) {
        iconsDrawn.emplace_back(x, y);
    }
}

// Attaches the window before OnInitDialog, so that the handler can already reach its controls. The
// dialog stays attached on return; RunModal is what detaches it.
FakeDialogWindow& FakePlatform::Open(CDialog& dialog) {
    modalRuns.push_back(dialog.Layout().id);
    window = std::make_unique<FakeDialogWindow>(*this, dialog);
    dialog.AttachWindow(window.get());
    dialog.OnInitDialog();
    return *window;
}

int FakePlatform::RunModal(CDialog& dialog) {
    FakeDialogWindow& shown = Open(dialog);
    // Actions left over when the dialog ends stay queued for a later run.
    while (!shown.Ended() && !userActions.empty()) {
        auto action = std::move(userActions.front());
        userActions.pop_front();
        action(shown);
    }
    // Once the actions are used up the dialog is cancelled, so a run cannot wait forever. If
    // OnCancel sets no result, the run returns IDCANCEL.
    if (!shown.Ended()) {
        dialog.OnCancel();
    }
    // Only the dialog's link is cut: the window object remains, and a test can still examine it
    // through Window().
    dialog.AttachWindow(nullptr);
    // A quit wins over a result already set by EndDialog.
    return quitCode ? -1 : shown.EndResult().value_or(IDCANCEL);
}

// Only ids listed in availableIcons load; others give a null icon.
HICON FakePlatform::LoadIcon(int resourceId) {
    const bool known =
        std::find(availableIcons.begin(), availableIcons.end(), resourceId) != availableIcons.end();
    return known ? HICON{resourceId} : HICON{};
}

void FakePlatform::PostQuitMessage(int exitCode) {
    // The first exit code is kept.
    if (!quitCode) {
        quitCode = exitCode;
    }
}

void FakePlatform::AfxMessageBox(const std::string& text) {
    // Takes nothing from messageBoxAnswers: it is recorded as answered with IDOK, and the leading
    // true sets it apart from a window's own boxes.
    boxes.push_back(ShownBox{true, text, std::nullopt, MB_OK, IDOK, {}});
}

FakeDialogWindow& FakePlatform::Window() {
    if (!window) {
        throw std::logic_error("no dialog has been opened");
    }
    return *window;
}

}  // namespace framework::testing

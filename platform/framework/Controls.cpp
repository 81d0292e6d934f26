// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/Controls.h"

namespace framework {

// Forwards the calls on control objects to the dialog window, which holds the actual texts, lists
// and positions and finds each control by its id. The objects keep only the window pointer and id
// stored here, and do not own the window. While the pointer is null, setters without a result do
// nothing and the combo box calls that return a value answer CB_ERR.
void CWnd::Attach(DialogWindow* dialogWindow, int id) {
    window = dialogWindow;
    controlId = id;
}

void CWnd::SetWindowText(const std::string& text) {
    if (window != nullptr) {
        window->SetDlgItemText(controlId, text);
    }
}

void CWnd::EnableWindow(bool enable) {
    if (window != nullptr) {
        window->EnableDlgItem(controlId, enable);
    }
}

void CComboBox::ResetContent() {
    if (window != nullptr) {
        window->ComboResetContent(controlId);
    }
}

int CComboBox::InsertString(int index, const std::string& text) {
    return window != nullptr ? window->ComboInsertString(controlId, index, text) : CB_ERR;
}

int CComboBox::SetItemData(int index, std::intptr_t data) {
    return window != nullptr ? window->ComboSetItemData(controlId, index, data) : CB_ERR;
}

std::intptr_t CComboBox::GetItemData(int index) const {
    return window != nullptr ? window->ComboGetItemData(controlId, index) : CB_ERR;
}

// Unbound, this gives -1 rather than 0: a loop counting up from 0 still runs no times, but a test
// for an empty list must allow for it.
int CComboBox::GetCount() const {
    return window != nullptr ? window->ComboGetCount(controlId) : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    return window != nullptr ? window->ComboSetCurSel(controlId, index) : CB_ERR;
}

int CComboBox::GetCurSel() const {
    return window != nullptr ? window->ComboGetCurSel(controlId) : CB_ERR;
}

void CProgressCtrl::SetRange(int lower, int upper) {
    if (window != nullptr) {
        window->ProgressSetRange(controlId, lower, upper);
    }
}

void CProgressCtrl::SetPos(int position) {
    if (window != nullptr) {
        window->ProgressSetPos(controlId, position);
    }
}

}  // namespace framework

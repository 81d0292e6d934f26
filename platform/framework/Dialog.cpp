// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/Dialog.h"

namespace framework {

// Connects a dialog class to the platform's window: DoModal hands the dialog over, and the default
// handlers carry out its start, OK and cancel. Start and OK both pass through UpdateData into
// DoDataExchange, so binding runs more than once and a control already bound is left alone here.
// Without a window, the helpers do nothing or answer as if the user had cancelled.
void DDX_Control(CDataExchange& dx, int controlId, CWnd& control) {
    if (!control.IsBound()) {
        control.Attach(&dx.window, controlId);
    }
}

// The layout and the platform are kept by reference, so both must outlive the dialog.
CDialog::CDialog(Platform& windowSystem, const DialogTemplate& dialogLayout, CDialog* owner)
    : platform(windowSystem), layout(dialogLayout), parent(owner) {}

int CDialog::DoModal() {
    return platform.RunModal(*this);
}

// An override has to call this one or UpdateData itself, or its controls stay unbound.
bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange&) {}

// UpdateData fails only when there is no window, so DoDataExchange can't keep the dialog open; a
// dialog that must refuse OK overrides this handler.
void CDialog::OnOK() {
    if (UpdateData(true)) {
        EndDialog(IDOK);
    }
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnCommand(int, int) {}

void CDialog::OnPaint() {
    Default();
}

HICON CDialog::OnQueryDragIcon() {
    return {};
}

void CDialog::OnDropFiles(const std::string&) {}

bool CDialog::UpdateData(bool saveAndValidate) {
    if (window == nullptr) {
        return false;
    }
    CDataExchange dx{*window, saveAndValidate};
    DoDataExchange(dx);
    return true;
}

void CDialog::EndDialog(int result) {
    if (window != nullptr) {
        window->EndDialog(result);
    }
}

int CDialog::MessageBox(const std::string& text, const char* caption, unsigned style) {
    return MessageBoxWithDetail(text, {}, caption, style);
}

int CDialog::MessageBoxWithDetail(const std::string& text, const std::string& detail,
                                  const char* caption, unsigned style) {
    // IDCANCEL differs from IDYES, so a question that could not be shown is never taken as agreed
    // to.
    if (window == nullptr) {
        return IDCANCEL;
    }
    // A null caption becomes an absent title, while an empty string is passed on as a title of its
    // own.
    std::optional<std::string> title;
    if (caption != nullptr) {
        title = caption;
    }
    return window->MessageBox(text, title, style, detail);
}

std::optional<ChosenFile> CDialog::OpenFileDialog(const std::string& title,
                                                  const std::string& filter, unsigned options) {
    if (window == nullptr) {
        return std::nullopt;
    }
    return window->OpenFileDialog(title, filter, options);
}

void CDialog::SetWindowText(const std::string& text) {
    if (window != nullptr) {
        window->SetWindowText(text);
    }
}

void CDialog::DragAcceptFiles(bool accept) {
    if (window != nullptr) {
        window->DragAcceptFiles(accept);
    }
}

void CDialog::SetIcon(HICON icon, bool bigIcon) {
    if (window != nullptr) {
        window->SetIcon(icon, bigIcon);
    }
}

}  // namespace framework

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/DialogWindow.h"

namespace framework {

// A control object of a dialog: does nothing until DDX_Control binds it to a control id of the
// dialog's window, and nothing again once that window is gone.
class CWnd {
  public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    void Attach(DialogWindow* window, int controlId);
    bool IsBound() const { return window != nullptr; }

    void SetWindowText(const std::string& text);
    void EnableWindow(bool enable);

  protected:
    DialogWindow* window = nullptr;
    int controlId = 0;
};

class CStatic : public CWnd {};
class CButton : public CWnd {};
class CEdit : public CWnd {};

class CComboBox : public CWnd {
  public:
    void ResetContent();
    int InsertString(int index, const std::string& text);
    int SetItemData(int index, std::intptr_t data);
    std::intptr_t GetItemData(int index) const;
    int GetCount() const;
    int SetCurSel(int index);
    int GetCurSel() const;
};

class CProgressCtrl : public CWnd {
  public:
    void SetRange(int lower, int upper);
    void SetPos(int position);
};

}  // namespace framework

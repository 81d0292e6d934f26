// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace framework {

// The application's own message box (OK button, the warning icon, the program's name as
// caption): the one
// operation of the window layer that the drive code needs. It returns when the user closed it.
class AppMessageBox {
  public:
    virtual ~AppMessageBox() = default;
    virtual void AfxMessageBox(const std::string& text) = 0;
};

// For programs without a window: each message becomes a line on standard error.
class StderrMessageBox final : public AppMessageBox {
  public:
    void AfxMessageBox(const std::string& text) override;
};

}  // namespace framework

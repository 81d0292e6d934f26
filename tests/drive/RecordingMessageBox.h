// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/framework/AppMessageBox.h"

// Keeps every text shown, in order, and answers at once.
class RecordingMessageBox final : public framework::AppMessageBox {
  public:
    void AfxMessageBox(const std::string& text) override { shown.push_back(text); }

    std::vector<std::string> shown;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <string_view>

#include "platform/framework/DialogUnits.h"

namespace framework {

// The dialog's font: Tahoma from Wine's font files when the layout asks for Tahoma (it lies
// outside fontconfig's path), the named family otherwise, and DejaVu Sans Condensed, whose base
// units are the same, when neither is there.
QFont LoadDialogFont(std::string_view family, int pointSize);

// The base units of a font as Windows computes them.
DialogBaseUnits MeasureBaseUnits(const QFont& font);

}  // namespace framework

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/framework/DialogWindow.h"

namespace framework {

// A chosen path with its extension: the characters after the last dot of the file's name.
ChosenFile ChosenFileFromPath(const std::string& path);

}  // namespace framework

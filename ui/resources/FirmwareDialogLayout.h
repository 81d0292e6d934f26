// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/framework/DialogTemplate.h"

// Layout 102, the main window.
const framework::DialogTemplate& FirmwareDialogLayout();

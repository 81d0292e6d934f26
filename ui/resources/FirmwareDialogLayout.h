#pragma once

#include "platform/framework/DialogTemplate.h"

// Layout 102, the main window.
const framework::DialogTemplate& FirmwareDialogLayout();

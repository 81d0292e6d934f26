// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/Container.h"
#include "firmware/FirmwareImage.h"
#include "platform/winapi/File.h"

// Loads on a thread of its own and waits for it as for a drive request, so that the long search
// of a large updater keeps the window painted, and what the user does meanwhile is dropped. The
// outcome is the one the load gives on the calling thread, exceptions included.
Outcome LoadWhileWindowWaits(FirmwareImage& image, winapi::CFile& file, Container container);

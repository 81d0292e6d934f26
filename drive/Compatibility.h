// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "drive/DriveAccess.h"

// A drive is taken for a BenQ-compatible one when it accepts both vendor identification probes.
// The second probe is sent only when the first passed.
bool IsCompatibleDrive(CDriveAccess& driveAccess, std::uint8_t driveIndex);

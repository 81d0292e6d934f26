// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/Compatibility.h"

// Combines two vendor probes into one yes or no; a nonexistent slot gives false.
bool IsCompatibleDrive(CDriveAccess& driveAccess, std::uint8_t driveIndex) {
    if (!driveAccess.ProbeVendorId1(driveIndex)) {
        return false;
    }
    return driveAccess.ProbeVendorId2(driveIndex);
}

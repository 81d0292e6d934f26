// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "aspi/linux/DeviceNodes.h"
#include "drive/Aspi.h"

namespace aspilinux {

// The SG_IO transfer direction (SG_DXFER_*) the request's flags and buffer ask for; nothing
// when they contradict each other or the CDB length is one the kernel can't carry.
std::optional<int> CheckedDirection(const aspi::SRB_ExecSCSICmd& srb);

// Sends the request to the device node through SG_IO and waits for it. Writes SRB_HaStat,
// SRB_TargStat and the sense area (at most SRB_SenseLen bytes) and returns the final status;
// SRB_Status itself is left to the caller.
aspi::BYTE RunScsiCommand(aspi::SRB_ExecSCSICmd& srb, int direction, const std::string& node,
                          DeviceNodes& nodes);

}  // namespace aspilinux

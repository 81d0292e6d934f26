// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "aspi/linux/DeviceNodes.h"
#include "drive/Aspi.h"

namespace aspilinux {

// The SG_IO transfer direction (SG_DXFER_*) the request's flags and buffer ask for; nothing
// when they contradict each other or the CDB length is one the kernel can't carry.
std::optional<int> CheckedDirection(const aspi::SRB_ExecSCSICmd& srb);

// Sends the request to the device at address (through its held node, or the first of choices
// this process may open), and waits for it. Writes SRB_HaStat, SRB_TargStat and the sense area
// (at most SRB_SenseLen bytes) and returns the final status; SRB_Status itself is left to the
// caller. The kernel aborts the request after limitSeconds: it then ends with SRB_HaStat
// HASTAT_TIMEOUT. signalsMayCome: the calling thread takes signals (the program's own thread),
// and none may make the kernel send the request twice.
aspi::BYTE RunScsiCommand(aspi::SRB_ExecSCSICmd& srb, int direction, const ScsiAddress& address,
                          const NodeChoices& choices, unsigned limitSeconds, bool signalsMayCome,
                          DeviceNodes& nodes);

}  // namespace aspilinux

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <scsi/sg.h>

#include "drive/Aspi.h"

namespace aspilinux {

// ASPI host adapter statuses (SRB_HaStat) that a Linux transport failure maps to.
constexpr aspi::BYTE HASTAT_OK = 0x00;
constexpr aspi::BYTE HASTAT_COMMAND_TIMEOUT = aspi::HASTAT_TIMEOUT;
constexpr aspi::BYTE HASTAT_BUS_RESET = 0x0E;
constexpr aspi::BYTE HASTAT_PARITY_ERROR = 0x0F;
constexpr aspi::BYTE HASTAT_SEL_TO = 0x11;
constexpr aspi::BYTE HASTAT_DO_DU = 0x12;
constexpr aspi::BYTE HASTAT_PHASE_ERR = 0x14;

// How an SG_IO request that the kernel carried out ends for ASPI.
struct SgOutcome {
    aspi::BYTE status = aspi::SS_ERR;  // SRB_Status
    aspi::BYTE haStat = HASTAT_OK;     // SRB_HaStat
    aspi::BYTE targStat = 0;           // SRB_TargStat: the device's SCSI status byte
    bool withSense = false;            // the sense the kernel returned belongs in the SRB
};

// GOOD is success; CHECK CONDITION fails with the drive's sense; a fault of the host adapter or
// of the kernel driver fails without sense, whatever status came with it. Data to the drive that
// it did not take in full (a residual) is a failure even with GOOD: a firmware block cut short
// must never count as written. Data from the drive may be shorter than the buffer.
SgOutcome InterpretSgIo(const sg_io_hdr_t& header);

}  // namespace aspilinux

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "drive/Aspi.h"

// How one SCSI request ended: the ASPI status, the host adapter's and the target's status, and
// the sense bytes the drive sent back (all zero when it sent none).
struct DriveAnswer {
    bool sent = false;        // the request reached the ASPI library
    std::uint8_t opcode = 0;  // the request's command, its first CDB byte
    aspi::BYTE status = aspi::SS_PENDING;
    aspi::BYTE hostStatus = 0;
    aspi::BYTE targetStatus = 0;
    std::array<std::uint8_t, aspi::SENSE_LEN> sense{};
    std::uint32_t timeLimit = aspi::RequestLimitDefault;  // seconds the request was given

    // The request took its whole time and the drive never answered.
    bool TimedOut() const { return status != aspi::SS_COMP && hostStatus == aspi::HASTAT_TIMEOUT; }
    // The drive sent no status at all: the request failed on the way (the link, the bridge, a
    // reset, a drive gone) or was never answered.
    bool NoStatusFromDrive() const {
        return sent && status != aspi::SS_COMP && hostStatus != 0 && targetStatus == 0 &&
               !HasSense();
    }

    // Fixed-format sense data (response code 0x70 or 0x71), the form the libraries deliver.
    bool HasSense() const {
        const std::uint8_t code = sense[0] & 0x7F;
        return code == 0x70 || code == 0x71;
    }
    std::uint8_t SenseKey() const { return sense[2] & 0x0F; }
    std::uint8_t Asc() const { return sense[12]; }
    std::uint8_t Ascq() const { return sense[13]; }
};

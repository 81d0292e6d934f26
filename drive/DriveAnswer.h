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

    // Fixed-format sense data (response code 0x70 or 0x71), the form the libraries deliver.
    bool HasSense() const {
        const std::uint8_t code = sense[0] & 0x7F;
        return code == 0x70 || code == 0x71;
    }
    std::uint8_t SenseKey() const { return sense[2] & 0x0F; }
    std::uint8_t Asc() const { return sense[12]; }
    std::uint8_t Ascq() const { return sense[13]; }
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/SgOutcome.h"

namespace aspilinux {

namespace {
// Linux host bytes (DID_*) and driver bytes (DRIVER_*) as the kernel reports them in SG_IO.
constexpr unsigned DID_OK = 0x00;
constexpr unsigned DID_NO_CONNECT = 0x01;
constexpr unsigned DID_TIME_OUT = 0x03;
constexpr unsigned DID_BAD_TARGET = 0x04;
constexpr unsigned DID_PARITY = 0x06;
constexpr unsigned DID_RESET = 0x08;
constexpr unsigned DRIVER_TIMEOUT = 0x06;
constexpr unsigned DRIVER_SENSE = 0x08;
constexpr unsigned DriverByteMask = 0x0F;

constexpr unsigned char StatusGood = 0x00;
constexpr unsigned char StatusCheckCondition = 0x02;

// Called only once a fault is established, so DID_OK here means the driver byte alone reported it:
// 0x06 becomes a timeout, anything else a phase error.
aspi::BYTE HostStatusFor(unsigned hostStatus, unsigned driverStatus) {
    switch (hostStatus) {
        case DID_OK:
            return driverStatus == DRIVER_TIMEOUT ? HASTAT_COMMAND_TIMEOUT : HASTAT_PHASE_ERR;
        case DID_NO_CONNECT:
        case DID_BAD_TARGET:
            return HASTAT_SEL_TO;
        case DID_TIME_OUT:
            return HASTAT_COMMAND_TIMEOUT;
        case DID_PARITY:
            return HASTAT_PARITY_ERROR;
        case DID_RESET:
            return HASTAT_BUS_RESET;
        default:
            // ASPI has no word for the rest of Linux's transport faults.
            return HASTAT_PHASE_ERR;
    }
}
}  // namespace

SgOutcome InterpretSgIo(const sg_io_hdr_t& header) {
    SgOutcome outcome;
    // Stored before the checks, so the device's status byte reaches the caller even on a transport
    // fault. The outcome starts as SS_ERR, which makes each early return a failure.
    outcome.targStat = header.status;
    // Only the low four bits count: 0x28 becomes 0x08, DRIVER_SENSE, which merely announces sense
    // data and must not pass for a fault.
    const unsigned driverStatus = header.driver_status & DriverByteMask;
    if (header.host_status != DID_OK || (driverStatus != 0 && driverStatus != DRIVER_SENSE)) {
        outcome.haStat = HostStatusFor(header.host_status, driverStatus);
        return outcome;
    }
    if (header.status == StatusGood) {
        // resid is the count of bytes not transferred: 65536 bytes sent with a resid of 512 ends
        // as HASTAT_DO_DU.
        if (header.dxfer_direction == SG_DXFER_TO_DEV && header.resid != 0) {
            outcome.haStat = HASTAT_DO_DU;
            return outcome;
        }
        outcome.status = aspi::SS_COMP;
    } else if (header.status == StatusCheckCondition) {
        // Any other status, such as BUSY (0x08), stays SS_ERR without sense, and targStat alone
        // tells why.
        outcome.withSense = header.sb_len_wr > 0;
    }
    return outcome;
}

}  // namespace aspilinux

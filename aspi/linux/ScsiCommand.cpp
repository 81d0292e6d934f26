// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/ScsiCommand.h"

#include <pthread.h>
#include <scsi/sg.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "aspi/linux/Permission.h"
#include "aspi/linux/Sense.h"
#include "aspi/linux/SgOutcome.h"

namespace aspilinux {

namespace {
constexpr unsigned MinCdbLength = 6;

std::size_t SenseAreaLength(const aspi::SRB_ExecSCSICmd& srb) {
    return std::min<std::size_t>(srb.SRB_SenseLen, sizeof srb.SenseArea);
}

bool IsRefusal(int error) {
    return error == EACCES || error == EPERM;
}

bool DeviceGone(int error) {
    return error == ENODEV || error == ENXIO || error == ENOENT || error == EBADF;
}
}  // namespace

std::optional<int> CheckedDirection(const aspi::SRB_ExecSCSICmd& srb) {
    if (srb.SRB_CDBLen < MinCdbLength || srb.SRB_CDBLen > aspi::MaxCdbLength) {
        return std::nullopt;
    }
    const bool in = (srb.SRB_Flags & aspi::SRB_DIR_IN) != 0;
    const bool out = (srb.SRB_Flags & aspi::SRB_DIR_OUT) != 0;
    if (srb.SRB_BufLen == 0) {
        return SG_DXFER_NONE;
    }
    if (srb.SRB_BufPointer == nullptr || in == out) {
        // Linux can't guess the direction, and a buffer without a pointer is no buffer.
        return std::nullopt;
    }
    return in ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
}

namespace {

// Sends the request and waits for its answer; 0, or why it could not be sent or answered.
// Where a signal may come (the caller's own thread), the request must not be sent twice: a
// SCSI generic node takes it with write and gives the answer with read, which a signal
// interrupts harmlessly, while SG_IO, all a block node knows, would be sent anew by the kernel
// after a signal, so signals wait until it is done.
int SendAndWait(int fd, bool generic, bool signalsMayCome, sg_io_hdr_t& header) {
    if (!signalsMayCome) {
        return ::ioctl(fd, SG_IO, &header) == 0 ? 0 : errno;
    }
    if (generic) {
        if (::write(fd, &header, sizeof header) != static_cast<ssize_t>(sizeof header)) {
            return errno;
        }
        ssize_t read;
        do {
            read = ::read(fd, &header, sizeof header);
        } while (read < 0 && errno == EINTR);
        return read == static_cast<ssize_t>(sizeof header) ? 0 : errno;
    }
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const int error = ::ioctl(fd, SG_IO, &header) == 0 ? 0 : errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
}

}  // namespace

aspi::BYTE RunScsiCommand(aspi::SRB_ExecSCSICmd& srb, int direction, const ScsiAddress& address,
                          const NodeChoices& choices, unsigned limitSeconds, bool signalsMayCome,
                          DeviceNodes& nodes) {
    std::memset(srb.SenseArea, 0, SenseAreaLength(srb));
    srb.SRB_HaStat = HASTAT_OK;
    srb.SRB_TargStat = 0;

    const auto [fd, node, generic] = nodes.ForRequest(address, choices);
    if (fd < 0) {
        if (IsRefusal(-fd)) {
            ReportRefusal("libwnaspi32: no permission to open " + node);
        }
        return aspi::SS_ERR;
    }

    std::array<unsigned char, 64> sense{};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = direction;
    header.cmd_len = srb.SRB_CDBLen;
    header.mx_sb_len = static_cast<unsigned char>(sense.size());
    header.dxfer_len = direction == SG_DXFER_NONE ? 0 : srb.SRB_BufLen;
    header.dxferp = direction == SG_DXFER_NONE ? nullptr : srb.SRB_BufPointer;
    header.cmdp = srb.CDBByte;
    header.sbp = sense.data();
    // In milliseconds, and never past what the field holds.
    header.timeout = limitSeconds < UINT_MAX / 1000 ? limitSeconds * 1000 : UINT_MAX;

    if (const int error = SendAndWait(fd, generic, signalsMayCome, header); error != 0) {
        if (IsRefusal(error)) {
            char opcode[8];
            std::snprintf(opcode, sizeof opcode, "0x%02X", srb.CDBByte[0]);
            ReportRefusal("libwnaspi32: " + node + " refused SCSI command " + opcode +
                          " to a process without CAP_SYS_RAWIO");
        } else if (DeviceGone(error)) {
            // The device went away since its nodes were found: no device, as for a request that
            // finds none at its address; the next request looks anew.
            nodes.Forget(address);
            srb.SRB_HaStat = HASTAT_SEL_TO;
            return aspi::SS_NO_DEVICE;
        }
        return aspi::SS_ERR;
    }

    const SgOutcome outcome = InterpretSgIo(header);
    srb.SRB_HaStat = outcome.haStat;
    srb.SRB_TargStat = outcome.targStat;
    if (outcome.withSense) {
        const std::size_t length = std::min<std::size_t>(header.sb_len_wr, sense.size());
        WriteFixedSense(sense.data(), length, srb.SenseArea, SenseAreaLength(srb));
    }
    return outcome.status;
}

}  // namespace aspilinux

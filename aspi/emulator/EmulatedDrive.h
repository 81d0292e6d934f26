// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "aspi/emulator/EmulatorConfig.h"
#include "aspi/emulator/FlashReceiver.h"
#include "aspi/emulator/ScsiExchange.h"

namespace emulator {

// One emulated device. It answers INQUIRY, TEST UNIT READY and MODE SENSE(10) page 0x2A, and,
// when compatible, the two BenQ identification probes and the firmware block write. It checks
// each command the way a strict drive would: anything it does not take ends with CHECK
// CONDITION and sense saying why. A block fault shows at the write of its block; how a drive
// that does not answer, or is gone, looks to the host is the transport's to show.
class EmulatedDrive {
  public:
    explicit EmulatedDrive(DeviceConfig config);

    const DeviceConfig& Config() const { return config; }
    ScsiReply Execute(const ScsiRequest& request);
    // The drive vanished: nothing reaches it any more.
    bool Gone() const { return gone; }

  private:
    ScsiReply Inquiry(const ScsiRequest& request) const;
    ScsiReply TestUnitReady(const ScsiRequest& request);
    ScsiReply ModeSense10(const ScsiRequest& request) const;
    ScsiReply VendorProbe(const ScsiRequest& request) const;
    ScsiReply WriteBlock(const ScsiRequest& request);
    // The block fault, when this write is one it acts on.
    std::optional<BlockFault> FaultAt(const ScsiRequest& request);

    DeviceConfig config;
    FlashReceiver flash;
    unsigned turSenseGiven = 0;
    unsigned faultsShown = 0;
    bool gone = false;
};

}  // namespace emulator

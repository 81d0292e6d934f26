// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "aspi/emulator/EmulatorConfig.h"
#include "aspi/emulator/FlashReceiver.h"
#include "aspi/emulator/ScsiExchange.h"

namespace emulator {

// One emulated device. It answers INQUIRY, TEST UNIT READY and MODE SENSE(10) page 0x2A, and,
// when compatible, the two BenQ identification probes and the firmware block write. It checks
// each command the way a strict drive would: anything it does not take ends with CHECK
// CONDITION and sense saying why.
class EmulatedDrive {
  public:
    explicit EmulatedDrive(DeviceConfig config);

    const DeviceConfig& Config() const { return config; }
    ScsiReply Execute(const ScsiRequest& request);

  private:
    ScsiReply Inquiry(const ScsiRequest& request) const;
    ScsiReply TestUnitReady(const ScsiRequest& request) const;
    ScsiReply ModeSense10(const ScsiRequest& request) const;
    ScsiReply VendorProbe(const ScsiRequest& request) const;

    DeviceConfig config;
    FlashReceiver flash;
};

}  // namespace emulator

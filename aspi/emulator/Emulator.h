// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "aspi/emulator/CompletionWorker.h"
#include "aspi/emulator/EmulatedDrive.h"
#include "aspi/emulator/EmulatorConfig.h"
#include "aspi/emulator/Transcript.h"
#include "drive/Aspi.h"

namespace emulator {

// The ASPI manager over the emulated adapters: takes each request block, checks its fields,
// hands SCSI commands to the addressed drive and completes the block, at once or later on the
// worker thread.
class Emulator {
  public:
    // Loads the configuration and opens the transcript. A fault is reported on standard error
    // once, and the emulator then offers no adapters.
    Emulator();

    aspi::DWORD SupportInfo() const;
    aspi::DWORD Send(void* srb);
    // The drive held for a flash, as the Linux library holds a real one; both go in the
    // transcript.
    int Hold(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun);
    void Release(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun);
    // A drive configured busy is held by another program, as far as this program can tell.
    bool IsBusy(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun);
    // The program lets go of the drive for another process; only the transcript shows it.
    void Close(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun);
    // How long a request to the drive at the address may take before it ends with
    // HASTAT_TIMEOUT, as the Linux library ends one; 0 sets the default back.
    void SetRequestLimit(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun,
                         aspi::DWORD seconds);

  private:
    struct Completion;

    aspi::DWORD Dispatch(void* request);
    aspi::BYTE HaInquiry(aspi::SRB_HAInquiry& srb);
    aspi::BYTE GetDevType(aspi::SRB_GDEVBlock& srb);
    aspi::BYTE Exec(aspi::SRB_ExecSCSICmd& srb);
    // The status of a block that reaches no drive, or nothing when the drive is to run it.
    std::optional<aspi::BYTE> Refusal(const aspi::SRB_ExecSCSICmd& srb, EmulatedDrive*& drive);
    void Finish(Completion& completion);
    // The drive at the address, unless there is none or it vanished.
    EmulatedDrive* Find(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun);
    std::chrono::seconds RequestLimit(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun) const;
    // The block's transcript entry, taken as it was sent; empty when no transcript is written.
    template <typename Block>
    nlohmann::ordered_json Describe(nlohmann::ordered_json (*describe)(const Block&),
                                    const Block& srb) const {
        return transcript.Writing() ? describe(srb) : nlohmann::ordered_json{};
    }

    std::mutex lock;
    EmulatorConfig config;
    std::vector<std::vector<EmulatedDrive>> drives;  // by adapter
    std::map<std::tuple<aspi::BYTE, aspi::BYTE, aspi::BYTE>, aspi::DWORD> requestLimits;
    Transcript transcript;
    CompletionWorker worker;  // last, so it is joined before the rest is destroyed
};

}  // namespace emulator

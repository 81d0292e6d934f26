// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/Emulator.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "drive/TerminalText.h"
#include "platform/winapi/Event.h"

namespace emulator {

namespace {

// ASPI's status for a request block whose fields do not make a valid request.
constexpr aspi::BYTE SS_INVALID_SRB = 0xE0;
constexpr aspi::BYTE HASTAT_OK = 0x00;
constexpr aspi::BYTE HASTAT_SEL_TO = 0x11;  // the device did not answer
constexpr aspi::BYTE STATUS_GOOD = 0x00;
constexpr aspi::BYTE STATUS_CHKCOND = 0x02;
constexpr aspi::BYTE STATUS_BUSY = 0x08;
constexpr aspi::BYTE AdapterScsiId = 7;
constexpr std::size_t AdapterTargets = 16;

void PutText(aspi::BYTE (&field)[16], const std::string& text) {
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// A pending request's caller may read SRB_Status while the worker completes it, and takes the
// data and sense as soon as it sees a final status: so the status goes in last, as a shared value.
void StoreFinalStatus(aspi::BYTE& field, aspi::BYTE status) {
    std::atomic_ref<aspi::BYTE>(field).store(status, std::memory_order_release);
}

// Its requests may complete later, on the library's thread: a drive configured so, or one that
// will not answer a block and leaves the request to its time limit.
bool MayPend(const DeviceConfig& device) {
    return device.pending ||
           (device.blockFault && device.blockFault->kind == BlockFault::Kind::Hang);
}

DataDirection DirectionOf(aspi::BYTE flags) {
    if ((flags & aspi::SRB_DIR_IN) != 0) {
        return DataDirection::In;
    }
    return (flags & aspi::SRB_DIR_OUT) != 0 ? DataDirection::Out : DataDirection::None;
}

}  // namespace

// What a SCSI request ends with, kept until it is written into the block.
struct Emulator::Completion {
    aspi::SRB_ExecSCSICmd* srb;
    // Taken when the request is sent: once its final status is in, the block may be gone.
    void* event;
    ScsiReply reply;
    nlohmann::ordered_json entry;
};

Emulator::Emulator() {
    LoadedConfig loaded = LoadConfig();
    std::string fault = loaded.fault;
    if (fault.empty() && loaded.config.transcript &&
        !transcript.Open(*loaded.config.transcript, fault)) {
        fault = loaded.file.string() + ": " + fault;
        loaded.config = NoAdapters();
    }
    // One line in every case, so that a rehearsal never passes for work on real drives.
    if (!fault.empty()) {
        std::fprintf(stderr,
                     "morvellan emulator: %s. No adapters are offered until this is fixed.\n",
                     TerminalUtf8Text(fault).c_str());
    } else if (loaded.file.empty()) {
        std::fputs("morvellan emulator: built-in emulated drives\n", stderr);
    } else {
        std::fprintf(stderr, "morvellan emulator: emulated drives from %s\n",
                     TerminalUtf8Text(loaded.file.string()).c_str());
    }
    config = std::move(loaded.config);
    bool pends = false;
    for (const AdapterConfig& adapter : config.adapters) {
        std::vector<EmulatedDrive>& onAdapter = drives.emplace_back();
        for (const DeviceConfig& device : adapter.devices) {
            onAdapter.emplace_back(device);
            pends = pends || MayPend(device);
        }
    }
    // A thread that cannot be started now is tried again at the first pending request.
    if (pends) {
        worker.Start();
    }
}

aspi::DWORD Emulator::SupportInfo() const {
    return (static_cast<aspi::DWORD>(config.supportStatus) << 8) |
           static_cast<aspi::DWORD>(config.adapters.size());
}

aspi::DWORD Emulator::Send(void* request) {
    if (request == nullptr) {
        return SS_INVALID_SRB;
    }
    aspi::DWORD status = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        status = Dispatch(request);
    }
    // A pending request's completion takes the lock: its thread is woken once it is free.
    worker.Wake();
    return status;
}

aspi::DWORD Emulator::Dispatch(void* request) {
    auto& header = *static_cast<aspi::SRB_Header*>(request);
    switch (header.SRB_Cmd) {
        case aspi::SC_HA_INQUIRY:
            return HaInquiry(*static_cast<aspi::SRB_HAInquiry*>(request));
        case aspi::SC_GET_DEV_TYPE:
            return GetDevType(*static_cast<aspi::SRB_GDEVBlock*>(request));
        case aspi::SC_EXEC_SCSI_CMD:
            return Exec(*static_cast<aspi::SRB_ExecSCSICmd*>(request));
        default:
            header.SRB_Status = aspi::SS_INVALID_CMD;
            transcript.Write(Describe(DescribeUnknown, header), header.SRB_Status);
            return header.SRB_Status;
    }
}

aspi::BYTE Emulator::HaInquiry(aspi::SRB_HAInquiry& srb) {
    const nlohmann::ordered_json entry = Describe(DescribeHaInquiry, srb);
    // Adapter 0 answers even when there is none, so that a caller learns the count of 0.
    if (srb.SRB_HaId >= config.adapters.size() && srb.SRB_HaId != 0) {
        srb.SRB_Status = aspi::SS_INVALID_HA;
    } else if (srb.SRB_HaId < config.adapters.size() &&
               config.adapters[srb.SRB_HaId].inquiryFails) {
        srb.SRB_Status = aspi::SS_ERR;
    } else {
        srb.HA_Count = static_cast<aspi::BYTE>(config.adapters.size());
        srb.HA_SCSI_ID = AdapterScsiId;
        PutText(srb.HA_ManagerId, "MORVELLAN EMUL");
        PutText(srb.HA_Identifier, "EMULATED HA " + std::to_string(srb.SRB_HaId));
        std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
        srb.HA_Unique[3] = AdapterTargets;
        srb.SRB_Status = aspi::SS_COMP;
    }
    transcript.Write(entry, srb.SRB_Status);
    return srb.SRB_Status;
}

aspi::BYTE Emulator::GetDevType(aspi::SRB_GDEVBlock& srb) {
    const nlohmann::ordered_json entry = Describe(DescribeGetDevType, srb);
    if (srb.SRB_HaId >= config.adapters.size()) {
        srb.SRB_Status = aspi::SS_INVALID_HA;
    } else if (const EmulatedDrive* drive = Find(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun)) {
        srb.SRB_DeviceType = drive->Config().type;
        srb.SRB_Status = aspi::SS_COMP;
    } else {
        srb.SRB_Status = aspi::SS_NO_DEVICE;
    }
    transcript.Write(entry, srb.SRB_Status);
    return srb.SRB_Status;
}

std::optional<aspi::BYTE> Emulator::Refusal(const aspi::SRB_ExecSCSICmd& srb,
                                            EmulatedDrive*& drive) {
    if (srb.SRB_HaId >= config.adapters.size()) {
        return aspi::SS_INVALID_HA;
    }
    drive = Find(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    if (drive == nullptr) {
        return aspi::SS_NO_DEVICE;
    }
    // As the Linux library, which cannot open a drive another process holds.
    if (drive->Config().busy) {
        return aspi::SS_ERR;
    }
    const bool bothDirections =
        (srb.SRB_Flags & aspi::SRB_DIR_IN) != 0 && (srb.SRB_Flags & aspi::SRB_DIR_OUT) != 0;
    if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > aspi::MaxCdbLength ||
        srb.SRB_SenseLen > sizeof srb.SenseArea || bothDirections ||
        (srb.SRB_BufPointer == nullptr && srb.SRB_BufLen != 0)) {
        return SS_INVALID_SRB;
    }
    // A request that will pend must name an event to set, or its caller would wait forever.
    if (MayPend(drive->Config()) &&
        (srb.SRB_PostProc == nullptr || (srb.SRB_Flags & aspi::SRB_EVENT_NOTIFY) == 0)) {
        return aspi::SS_ERR;
    }
    return std::nullopt;
}

aspi::BYTE Emulator::Exec(aspi::SRB_ExecSCSICmd& srb) {
    nlohmann::ordered_json entry = Describe(DescribeExec, srb);
    EmulatedDrive* drive = nullptr;
    if (const std::optional<aspi::BYTE> refusal = Refusal(srb, drive)) {
        srb.SRB_Status = *refusal;
        transcript.Write(std::move(entry), *refusal);
        return *refusal;
    }
    ScsiRequest request;
    request.cdb = {srb.CDBByte, srb.SRB_CDBLen};
    request.direction = DirectionOf(srb.SRB_Flags);
    request.dataOut = request.direction == DataDirection::Out ? srb.SRB_BufPointer : nullptr;
    request.length = srb.SRB_BufLen;
    auto completion = std::make_shared<Completion>(
        Completion{&srb, srb.SRB_PostProc, drive->Execute(request), std::move(entry)});

    std::optional<std::chrono::milliseconds> delay = drive->Config().pending;
    // Nothing comes back from the drive: the request ends when its time is up.
    if (completion->reply.outcome == ScsiReply::Outcome::NoAnswer) {
        delay = RequestLimit(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    }
    if (delay) {
        // The caller may take an earlier request as done on seeing its final status, before the
        // event was set for it; that set must not end the wait for this one. Earlier completions
        // set the event under the lock, so none can come after this reset.
        winapi::ResetEvent(srb.SRB_PostProc);
        srb.SRB_Status = aspi::SS_PENDING;
        const bool scheduled = worker.Schedule(*delay, [this, completion] {
            std::lock_guard<std::mutex> guard(lock);
            // The caller waits without a time limit, so the event is set whatever happens.
            try {
                Finish(*completion);
            } catch (...) {
                StoreFinalStatus(completion->srb->SRB_Status, aspi::SS_ERR);
            }
            winapi::SetEvent(completion->event);
        });
        if (scheduled) {
            return aspi::SS_PENDING;
        }
    }
    Finish(*completion);
    return srb.SRB_Status;
}

void Emulator::Finish(Completion& completion) {
    aspi::SRB_ExecSCSICmd& srb = *completion.srb;
    const ScsiReply& reply = completion.reply;
    srb.SRB_HaStat = HASTAT_OK;
    srb.SRB_TargStat = STATUS_GOOD;
    aspi::BYTE status = aspi::SS_ERR;
    switch (reply.outcome) {
        case ScsiReply::Outcome::Good:
            if (!reply.dataIn.empty()) {
                std::memcpy(srb.SRB_BufPointer, reply.dataIn.data(), reply.dataIn.size());
            }
            status = aspi::SS_COMP;
            break;
        case ScsiReply::Outcome::CheckCondition: {
            const auto sense = FixedFormatSense(reply.sense);
            std::memcpy(srb.SenseArea, sense.data(),
                        std::min<std::size_t>(srb.SRB_SenseLen, sense.size()));
            srb.SRB_TargStat = STATUS_CHKCOND;
            break;
        }
        case ScsiReply::Outcome::FailedWithoutSense:
        case ScsiReply::Outcome::Vanished:
            srb.SRB_HaStat = HASTAT_SEL_TO;
            break;
        case ScsiReply::Outcome::Busy:
            srb.SRB_TargStat = STATUS_BUSY;
            break;
        case ScsiReply::Outcome::NoAnswer:
            srb.SRB_HaStat = aspi::HASTAT_TIMEOUT;
            break;
    }
    // The line is there before the caller can see the request finished.
    transcript.Write(std::move(completion.entry), status);
    StoreFinalStatus(srb.SRB_Status, status);
}

int Emulator::Hold(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun) {
    std::lock_guard<std::mutex> guard(lock);
    int result = aspi::HOLD_FAILED;
    if (adapter < config.adapters.size()) {
        if (const EmulatedDrive* drive = Find(adapter, target, lun)) {
            result = drive->Config().busy ? aspi::HOLD_IN_USE
                                          : drive->Config().holdRefusal.value_or(aspi::HOLD_TAKEN);
        }
    }
    transcript.Write(DescribeHold("hold", adapter, target, lun), static_cast<aspi::BYTE>(result));
    return result;
}

void Emulator::Release(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun) {
    std::lock_guard<std::mutex> guard(lock);
    transcript.Write(DescribeHold("release", adapter, target, lun), aspi::SS_COMP);
}

bool Emulator::IsBusy(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun) {
    std::lock_guard<std::mutex> guard(lock);
    const EmulatedDrive* drive =
        adapter < config.adapters.size() ? Find(adapter, target, lun) : nullptr;
    return drive != nullptr && drive->Config().busy;
}

void Emulator::Close(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun) {
    std::lock_guard<std::mutex> guard(lock);
    transcript.Write(DescribeHold("close", adapter, target, lun), aspi::SS_COMP);
}

void Emulator::SetRequestLimit(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun,
                               aspi::DWORD seconds) {
    std::lock_guard<std::mutex> guard(lock);
    if (seconds == 0) {
        requestLimits.erase({adapter, target, lun});
    } else {
        requestLimits[{adapter, target, lun}] = seconds;
    }
}

std::chrono::seconds Emulator::RequestLimit(aspi::BYTE adapter, aspi::BYTE target,
                                            aspi::BYTE lun) const {
    const auto found = requestLimits.find({adapter, target, lun});
    return std::chrono::seconds(found != requestLimits.end() ? found->second
                                                             : aspi::RequestLimitDefault);
}

EmulatedDrive* Emulator::Find(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun) {
    for (EmulatedDrive& drive : drives[adapter]) {
        if (drive.Config().target == target && drive.Config().lun == lun) {
            return drive.Gone() ? nullptr : &drive;
        }
    }
    return nullptr;
}

}  // namespace emulator

// SPDX-License-Identifier: GPL-3.0-or-later
// An ASPI library whose SCSI requests come back SS_PENDING and end on a thread of its own after
// a short delay, with the status FAKE_ASPI_FINAL names (default SS_COMP), setting the event.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "drive/Aspi.h"
#include "platform/winapi/Event.h"

namespace {

std::thread completer;

struct JoinOnUnload {
    ~JoinOnUnload() {
        if (completer.joinable()) {
            completer.join();
        }
    }
} joinOnUnload;

aspi::BYTE FinalStatus() {
    const char* text = std::getenv("FAKE_ASPI_FINAL");
    return static_cast<aspi::BYTE>(text != nullptr ? std::strtoul(text, nullptr, 0)
                                                   : aspi::SS_COMP);
}

}  // namespace

extern "C" {

aspi::DWORD GetASPI32SupportInfo() {
    return 0x0101;
}

aspi::DWORD SendASPI32Command(void* srb) {
    auto* request = static_cast<aspi::SRB_ExecSCSICmd*>(srb);
    request->SRB_Status = aspi::SS_PENDING;
    if (completer.joinable()) {
        completer.join();
    }
    const aspi::BYTE status = FinalStatus();
    completer = std::thread([request, status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::atomic_ref<aspi::BYTE>(request->SRB_Status).store(status, std::memory_order_release);
        winapi::SetEvent(request->SRB_PostProc);
    });
    return aspi::SS_PENDING;
}
}

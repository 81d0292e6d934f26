// SPDX-License-Identifier: GPL-3.0-or-later
// Built with ThreadSanitizer: the worker's completion of a request against callers that free the
// event and the block the moment they see the final status.

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <atomic>
#include <memory>
#include <thread>

#include "aspi/linux/Worker.h"
#include "platform/winapi/Event.h"

using namespace aspilinux;

namespace {

constexpr int Rounds = 2000;

aspi::BYTE StatusOf(aspi::SRB_ExecSCSICmd& srb) {
    return std::atomic_ref<aspi::BYTE>(srb.SRB_Status).load(std::memory_order_acquire);
}

// A request that the worker ends fast: /dev/null opens but takes no SG_IO.
std::unique_ptr<aspi::SRB_ExecSCSICmd> Request(winapi::HANDLE event) {
    auto srb = std::make_unique<aspi::SRB_ExecSCSICmd>();
    srb->SRB_Flags = aspi::SRB_EVENT_NOTIFY;
    srb->SRB_SenseLen = aspi::SENSE_LEN;
    srb->SRB_CDBLen = 6;
    srb->SRB_PostProc = event;
    return srb;
}

}  // namespace

// A caller that polls, sees the final status and at once frees the event and the block: the
// worker must be done with both by then.
TEST(WorkerRace, PollingCallerFreesEventAndBlockOnTheFinalStatus) {
    DeviceNodes nodes;
    Worker worker(nodes);
    for (int i = 0; i < Rounds; ++i) {
        winapi::HANDLE event = winapi::CreateEventA();
        ASSERT_NE(event, nullptr);
        auto srb = Request(event);
        worker.Submit(*srb, SG_DXFER_NONE, {}, {"/dev/null", ""}, 60);
        while (StatusOf(*srb) == aspi::SS_PENDING) {
            std::this_thread::yield();
        }
        ASSERT_EQ(StatusOf(*srb), aspi::SS_ERR) << "round " << i;
        srb.reset();
        winapi::CloseHandle(event);
    }
}

// A caller that waits on the event reads the status until it is final, then frees both.
TEST(WorkerRace, WaitingCallerFreesEventAndBlockAfterTheWait) {
    DeviceNodes nodes;
    Worker worker(nodes);
    for (int i = 0; i < Rounds; ++i) {
        winapi::HANDLE event = winapi::CreateEventA();
        ASSERT_NE(event, nullptr);
        auto srb = Request(event);
        worker.Submit(*srb, SG_DXFER_NONE, {}, {"/dev/null", ""}, 60);
        if (StatusOf(*srb) == aspi::SS_PENDING) {
            winapi::WaitForSingleObject(event, winapi::INFINITE);
        }
        while (StatusOf(*srb) == aspi::SS_PENDING) {
            std::this_thread::yield();
        }
        ASSERT_EQ(StatusOf(*srb), aspi::SS_ERR) << "round " << i;
        srb.reset();
        winapi::CloseHandle(event);
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of a pending request's handoff: a TEST UNIT READY sent to an emulated drive that
// completes it on its own thread at once (pendingMs 0), waited for on its event; beside it the
// floor, a bare condition-variable round trip between two threads.
//
// Usage: morvellan-bench-handoff [Google Benchmark options]; MORVELLAN_EMULATOR names a
// configuration whose adapter 0, target 0 pends, and the emulator is found as libwnaspi32.so.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "drive/Aspi.h"
#include "platform/winapi/Event.h"

namespace {

void ConditionVariableRoundTrip(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool answered = false;
    bool stop = false;
    std::thread peer([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return asked || stop; });
            if (stop) {
                return;
            }
            asked = false;
            answered = true;
            guard.unlock();
            changed.notify_all();
            guard.lock();
        }
    });
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(lock);
            asked = true;
        }
        changed.notify_all();
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return answered; });
        answered = false;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
    peer.join();
}

void PendingRequest(benchmark::State& state) {
    void* library = ::dlopen("libwnaspi32.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        state.SkipWithError(::dlerror());
        return;
    }
    auto send = reinterpret_cast<aspi::SendASPI32CommandFn>(::dlsym(library, "SendASPI32Command"));
    winapi::HANDLE event = winapi::CreateEventA();
    aspi::SRB_ExecSCSICmd srb{};
    bool pended = false;
    for (auto _ : state) {
        srb = {};
        srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
        srb.SRB_Flags = aspi::SRB_EVENT_NOTIFY;
        srb.SRB_SenseLen = aspi::SENSE_LEN;
        srb.SRB_CDBLen = 6;  // TEST UNIT READY: six zero bytes
        srb.SRB_PostProc = event;
        winapi::ResetEvent(event);
        if (send(&srb) == aspi::SS_PENDING) {
            pended = true;
            winapi::WaitForSingleObject(event, winapi::INFINITE);
        }
        benchmark::DoNotOptimize(srb.SRB_Status);
    }
    winapi::CloseHandle(event);
    ::dlclose(library);
    if (!pended) {
        state.SkipWithError("the drive did not pend: check MORVELLAN_EMULATOR");
    }
}

}  // namespace

BENCHMARK(ConditionVariableRoundTrip)->UseRealTime();
BENCHMARK(PendingRequest)->UseRealTime();
BENCHMARK_MAIN();

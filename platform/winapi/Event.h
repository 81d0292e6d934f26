// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace winapi {

// A manual-reset event: once set it stays set until reset, and every wait on it returns.
// Its address is the HANDLE that travels in an ASPI request's SRB_PostProc; the ASPI libraries
// build this same file, so they set it with SetEvent from their own thread.
struct ManualResetEvent {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
};

using HANDLE = void*;
constexpr unsigned long INFINITE = 0xFFFFFFFFUL;
constexpr unsigned long WAIT_OBJECT_0 = 0;
constexpr unsigned long WAIT_FAILED = 0xFFFFFFFFUL;

// A manual-reset event, not signalled. Null when it can't be made.
HANDLE CreateEventA();
void CloseHandle(HANDLE event);
bool ResetEvent(HANDLE event);
bool SetEvent(HANDLE event);

// Waits without a time limit (the only wait the program makes) until the event is set.
unsigned long WaitForSingleObject(HANDLE event, unsigned long milliseconds);

// While a wait lasts, the user interface may need to keep its window painted. A pump set here is
// called about every pumpInterval until the event is set; it must not start another drive request.
using WaitPump = std::function<void()>;
constexpr std::chrono::milliseconds pumpInterval{15};
void SetWaitPump(WaitPump pump);

}  // namespace winapi

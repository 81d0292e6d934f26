// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace winapi {

// A manual-reset event: once set it stays set until reset, and every wait on it returns.
// Its address is the HANDLE that travels in an ASPI request's SRB_PostProc; the ASPI libraries
// build this same file, so they set it with SetEvent from their own thread. It is one plain word
// waited on with the kernel's futex, so that nothing of either side's C++ runtime crosses the
// library boundary, and a set costs one wake at most.
struct ManualResetEvent {
    static constexpr std::uint32_t Clear = 0;
    static constexpr std::uint32_t Set = 1;
    static constexpr std::uint32_t ClearAndWaitedOn = 2;
    std::uint32_t state = Clear;  // read and written atomically only
};

using HANDLE = void*;
constexpr unsigned long INFINITE = 0xFFFFFFFFUL;
constexpr unsigned long WAIT_OBJECT_0 = 0;
constexpr unsigned long WAIT_FAILED = 0xFFFFFFFFUL;

// A manual-reset event, not signalled. Null when it can't be made.
HANDLE CreateEventA();
void CloseHandle(HANDLE event);
bool ResetEvent(HANDLE event);
// Everything the setting thread wrote before is seen by a waiter once its wait returns. The
// waiter may close the event as soon as it sees it set: the setter does not touch it after.
bool SetEvent(HANDLE event);

// Waits without a time limit (the only wait the program makes) until the event is set; for the
// first moment awake, since most emulated requests end within it.
unsigned long WaitForSingleObject(HANDLE event, unsigned long milliseconds);

// While a wait lasts, the user interface may need to keep its window painted. A pump set here is
// called about every pumpInterval until the event is set; it must not start another drive request.
using WaitPump = std::function<void()>;
constexpr std::chrono::milliseconds pumpInterval{15};
void SetWaitPump(WaitPump pump);

}  // namespace winapi

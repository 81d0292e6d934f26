// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winapi/Event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <new>
#include <utility>

#include "platform/winapi/BriefSpin.h"

namespace winapi {

namespace {
WaitPump& CurrentPump() {
    static WaitPump pump;
    return pump;
}

std::atomic_ref<std::uint32_t> StateOf(HANDLE event) {
    return std::atomic_ref<std::uint32_t>(static_cast<ManualResetEvent*>(event)->state);
}

// Sleeps while the word still holds expected, at most for timeout when one is given. Returns
// false only when the time ran out; a wake, a changed word or a signal return true.
bool FutexWait(std::uint32_t* word, std::uint32_t expected, const timespec* timeout) {
    const long done = ::syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
    return done == 0 || errno != ETIMEDOUT;
}

// The kernel looks the waiters up by the address alone and reads nothing there, so a wake for
// an event that its waiter has meanwhile closed does no harm: at worst another futex at that
// address sees a spurious wake, which every futex waiter allows for.
void FutexWakeAll(std::uint32_t* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
}  // namespace

HANDLE CreateEventA() {
    return new (std::nothrow) ManualResetEvent;
}

void CloseHandle(HANDLE event) {
    delete static_cast<ManualResetEvent*>(event);
}

bool ResetEvent(HANDLE event) {
    if (event == nullptr) {
        return false;
    }
    // Only a set event changes: a waiter's mark stays.
    std::uint32_t set = ManualResetEvent::Set;
    StateOf(event).compare_exchange_strong(set, ManualResetEvent::Clear, std::memory_order_acq_rel);
    return true;
}

bool SetEvent(HANDLE event) {
    if (event == nullptr) {
        return false;
    }
    auto* word = &static_cast<ManualResetEvent*>(event)->state;
    // The last touch of the event's memory: the waiter may free it from here on.
    const std::uint32_t was =
        StateOf(event).exchange(ManualResetEvent::Set, std::memory_order_acq_rel);
    if (was == ManualResetEvent::ClearAndWaitedOn) {
        FutexWakeAll(word);
    }
    return true;
}

unsigned long WaitForSingleObject(HANDLE event, unsigned long /*milliseconds: always INFINITE*/) {
    if (event == nullptr) {
        return WAIT_FAILED;
    }
    auto* word = &static_cast<ManualResetEvent*>(event)->state;
    const std::atomic_ref<std::uint32_t> state = StateOf(event);
    const WaitPump& pump = CurrentPump();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pumpInterval).count();
    const timespec interval{0, static_cast<long>(ms) * 1000000L};
    // Most requests to an emulated drive, and none to a real one, end within this.
    SpinBriefly(std::chrono::microseconds(50),
                [&] { return state.load(std::memory_order_acquire) == ManualResetEvent::Set; });
    std::uint32_t seen = state.load(std::memory_order_acquire);
    while (seen != ManualResetEvent::Set) {
        // Mark the event as waited on, so that the setter knows to wake us.
        if (seen == ManualResetEvent::Clear &&
            !state.compare_exchange_weak(seen, ManualResetEvent::ClearAndWaitedOn,
                                         std::memory_order_acquire)) {
            continue;
        }
        const bool woken =
            FutexWait(word, ManualResetEvent::ClearAndWaitedOn, pump ? &interval : nullptr);
        seen = state.load(std::memory_order_acquire);
        if (!woken && seen != ManualResetEvent::Set) {
            pump();
            seen = state.load(std::memory_order_acquire);
        }
    }
    return WAIT_OBJECT_0;
}

void SetWaitPump(WaitPump pump) {
    CurrentPump() = std::move(pump);
}

}  // namespace winapi

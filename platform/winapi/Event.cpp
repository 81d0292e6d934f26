// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winapi/Event.h"

#include <new>
#include <utility>

namespace winapi {

namespace {
WaitPump& CurrentPump() {
    static WaitPump pump;
    return pump;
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
    auto* e = static_cast<ManualResetEvent*>(event);
    std::lock_guard<std::mutex> guard(e->lock);
    e->signalled = false;
    return true;
}

bool SetEvent(HANDLE event) {
    if (event == nullptr) {
        return false;
    }
    auto* e = static_cast<ManualResetEvent*>(event);
    // Notify under the lock: once the waiter sees the event set it may close it, and the
    // setting thread must be done with it by then.
    std::lock_guard<std::mutex> guard(e->lock);
    e->signalled = true;
    e->changed.notify_all();
    return true;
}

unsigned long WaitForSingleObject(HANDLE event, unsigned long /*milliseconds: always INFINITE*/) {
    if (event == nullptr) {
        return WAIT_FAILED;
    }
    auto* e = static_cast<ManualResetEvent*>(event);
    const WaitPump& pump = CurrentPump();
    std::unique_lock<std::mutex> guard(e->lock);
    if (!pump) {
        e->changed.wait(guard, [e] { return e->signalled; });
        return WAIT_OBJECT_0;
    }
    while (!e->changed.wait_for(guard, pumpInterval, [e] { return e->signalled; })) {
        guard.unlock();
        pump();
        guard.lock();
    }
    return WAIT_OBJECT_0;
}

void SetWaitPump(WaitPump pump) {
    CurrentPump() = std::move(pump);
}

}  // namespace winapi

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sched.h>

#include <chrono>

namespace winapi {

// Checks done() for up to budget without sleeping; true as soon as it holds. A handoff between
// two threads that ends within microseconds is cheaper awake: putting a thread to sleep and waking
// it costs tens of microseconds on a busy or virtual machine, on each side. Between checks the
// processor is offered to whoever else waits for it, which may be the very thread awaited.
template <typename Done>
bool SpinBriefly(std::chrono::microseconds budget, Done done) {
    const auto end = std::chrono::steady_clock::now() + budget;
    for (;;) {
        // The clock is read once every few checks: it costs more than one.
        for (int i = 0; i < 8; ++i) {
            if (done()) {
                return true;
            }
            ::sched_yield();
        }
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
    }
}

}  // namespace winapi

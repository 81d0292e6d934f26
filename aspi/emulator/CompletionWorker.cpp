// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/CompletionWorker.h"

#include <system_error>

#include "platform/winapi/BriefSpin.h"

namespace emulator {

namespace {
// Requests tend to follow one another within microseconds: for so long neither side need sleep
// and be woken for the next.
constexpr std::chrono::microseconds AwakeBetweenRequests{100};
}  // namespace

CompletionWorker::~CompletionWorker() {
    {
        // Set under the lock, so that the worker cannot find stopping false and then miss the
        // notification before it sleeps.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

bool CompletionWorker::Start() {
    std::lock_guard<std::mutex> guard(lock);
    return StartLocked();
}

// The caller holds lock, so two callers cannot both find no thread and start one each.
bool CompletionWorker::StartLocked() {
    if (!thread.joinable()) {
        try {
            thread = std::thread(&CompletionWorker::Run, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    return true;
}

bool CompletionWorker::Schedule(std::chrono::milliseconds delay, std::function<void()> complete) {
    std::lock_guard<std::mutex> guard(lock);
    if (!StartLocked()) {
        return false;
    }
    // A job goes to the back whatever its due time: one with a 10 ms delay behind one of 50 ms
    // waits until that one has completed.
    jobs.push_back({Clock::now() + delay, std::move(complete)});
    return true;
}

void CompletionWorker::Wake() {
    wakes.fetch_add(1, std::memory_order_release);
    // Not under the lock, so that the woken thread does not block on it again at once.
    changed.notify_all();
}

void CompletionWorker::AwaitJob(std::unique_lock<std::mutex>& guard) {
    while (jobs.empty() && !stopping) {
        // Read before the lock is released: a job added after that is followed by a Wake that
        // changes the count. A late Wake, for a job already taken, ends the spin too, hence the
        // loop.
        const std::uint64_t seen = wakes.load(std::memory_order_acquire);
        guard.unlock();
        const bool woken = winapi::SpinBriefly(AwakeBetweenRequests, [&] {
            return wakes.load(std::memory_order_acquire) != seen || stopping;
        });
        guard.lock();
        if (!woken) {
            break;
        }
    }
    changed.wait(guard, [this] { return stopping || !jobs.empty(); });
}

void CompletionWorker::Run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        AwaitJob(guard);
        // AwaitJob returns without a job only when stopping, so the jobs left at shutdown are
        // completed first, their waits below ending at once.
        if (jobs.empty()) {
            return;
        }
        const Clock::time_point due = jobs.front().due;
        if (due > Clock::now()) {
            changed.wait_until(guard, due, [this] { return stopping.load(); });
        }
        Job job = std::move(jobs.front());
        jobs.pop_front();
        // Released while the job runs, so that Schedule, which takes the same lock, is not held
        // up.
        guard.unlock();
        job.complete();
        guard.lock();
    }
}

}  // namespace emulator

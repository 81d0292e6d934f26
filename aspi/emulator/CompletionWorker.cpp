// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/CompletionWorker.h"

#include <system_error>

namespace emulator {

CompletionWorker::~CompletionWorker() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

bool CompletionWorker::Schedule(std::chrono::milliseconds delay, std::function<void()> complete) {
    std::lock_guard<std::mutex> guard(lock);
    if (!thread.joinable()) {
        try {
            thread = std::thread(&CompletionWorker::Run, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    jobs.push_back({Clock::now() + delay, std::move(complete)});
    return true;
}

void CompletionWorker::Wake() {
    // Not under the lock, so that the woken thread does not block on it again at once.
    changed.notify_all();
}

void CompletionWorker::Run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty()) {
            return;
        }
        const Clock::time_point due = jobs.front().due;
        if (due > Clock::now()) {
            changed.wait_until(guard, due, [this] { return stopping; });
        }
        Job job = std::move(jobs.front());
        jobs.pop_front();
        guard.unlock();
        job.complete();
        guard.lock();
    }
}

}  // namespace emulator

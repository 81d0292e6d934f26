// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace emulator {

// The library's own thread that completes pending requests, in the order they were sent, each
// after its delay. When the library is unloaded, what is still waiting completes at once and the
// thread is joined, so no request is left unfinished and no code of the library runs afterwards.
class CompletionWorker {
  public:
    using Clock = std::chrono::steady_clock;

    CompletionWorker() = default;
    ~CompletionWorker();
    CompletionWorker(const CompletionWorker&) = delete;
    CompletionWorker& operator=(const CompletionWorker&) = delete;

    // Starts the thread ahead of the first request, so that the request does not wait for it to
    // be scheduled. False when it cannot be started.
    bool Start();
    // False when the thread cannot be started; the caller then completes the request itself.
    // The thread does not take the job up here: the caller calls Wake once it has released what
    // the job locks, or the thread would only block on it.
    bool Schedule(std::chrono::milliseconds delay, std::function<void()> complete);
    void Wake();

  private:
    struct Job {
        Clock::time_point due;
        std::function<void()> complete;
    };

    bool StartLocked();
    void Run();
    // Between requests: waits awake for a moment for the next Wake, then asleep.
    void AwaitJob(std::unique_lock<std::mutex>& guard);

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    std::atomic<bool> stopping{false};
    // Counts the calls of Wake, for the thread that waits awake without the lock.
    std::atomic<std::uint64_t> wakes{0};
    std::thread thread;
};

}  // namespace emulator

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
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

    // False when the thread cannot be started; the caller then completes the request itself.
    // The thread is not woken here: the caller calls Wake once it has released what the job
    // locks, or the thread would wake only to block on it.
    bool Schedule(std::chrono::milliseconds delay, std::function<void()> complete);
    void Wake();

  private:
    struct Job {
        Clock::time_point due;
        std::function<void()> complete;
    };

    void Run();

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread thread;
};

}  // namespace emulator

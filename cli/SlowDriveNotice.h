// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// While a block write takes longer than a moment, says on standard error, from a thread of its
// own, that the program waits for the drive and that the computer must stay on: a drive may take
// long over a block, and a user who sees nothing happen may switch it off.
class SlowDriveNotice {
  public:
    static constexpr std::chrono::seconds FirstAfter{10};
    static constexpr std::chrono::seconds Every{30};

    // label names the drive in the notices.
    explicit SlowDriveNotice(std::string label);
    ~SlowDriveNotice();
    SlowDriveNotice(const SlowDriveNotice&) = delete;
    SlowDriveNotice& operator=(const SlowDriveNotice&) = delete;

    // The write of block (counted from 0) of total starts now.
    void BlockSent(std::uint32_t block, std::uint32_t total);
    // No block write is under way any more.
    void WritesEnded();

  private:
    using Clock = std::chrono::steady_clock;
    void Run();

    const std::string label;
    std::mutex lock;
    std::condition_variable changed;
    bool writing = false;
    bool stopping = false;
    std::uint32_t block = 0;
    std::uint32_t total = 0;
    Clock::time_point sent;
    std::thread thread;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SlowDriveNotice.h"

#include "cli/Diagnostics.h"

// Times the block write under way on a thread of its own and repeats a notice while it lasts.
// BlockSent and WritesEnded only change shared state under the lock; Run reads it and works out
// when the next notice is due. The thread starts in the initializer list, so its member must stay
// declared last: Run uses the others at once.
SlowDriveNotice::SlowDriveNotice(std::string label)
    : label(std::move(label)), thread([this] { Run(); }) {}

SlowDriveNotice::~SlowDriveNotice() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so that Run can't miss the wake between testing the flag and
        // starting to wait.
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void SlowDriveNotice::BlockSent(std::uint32_t index, std::uint32_t count) {
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        // True only on the change from idle to writing, when Run waits without a time limit.
        started = !writing;
        writing = true;
        block = index;
        total = count;
        sent = Clock::now();
    }
    // The thread needs no wake for each block: it looks when its time comes.
    if (started) {
        changed.notify_all();
    }
}

void SlowDriveNotice::WritesEnded() {
    {
        std::lock_guard<std::mutex> guard(lock);
        writing = false;
    }
    changed.notify_all();
}

void SlowDriveNotice::Run() {
    std::unique_lock<std::mutex> guard(lock);
    std::uint32_t told = 0;  // notices told for the block being written
    std::uint32_t toldFor = 0;
    Clock::time_point toldSince;
    while (!stopping) {
        if (!writing) {
            changed.wait(guard);
            continue;
        }
        // The send time is compared too, since a block number alone can repeat.
        if (block != toldFor || sent != toldSince) {
            toldFor = block;
            toldSince = sent;
            told = 0;
        }
        // Notices fall due 10, 40, 70 seconds and so on after the block was sent.
        const Clock::time_point due = sent + FirstAfter + told * Every;
        if (Clock::now() < due) {
            // Waiting releases the lock. A block sent meanwhile is noticed at the old due time,
            // and the loop then works out a new one.
            changed.wait_until(guard, due);
            continue;
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - sent).count();
        Diagnose(label + ": waiting for the drive to take block " + std::to_string(block) + " of " +
                 std::to_string(total) + " (counted from 0) for " + std::to_string(seconds) +
                 " s now; do not power off or restart the computer while it works.");
        ++told;
    }
}

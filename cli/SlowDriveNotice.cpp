// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SlowDriveNotice.h"

#include "cli/Diagnostics.h"

SlowDriveNotice::SlowDriveNotice(std::string label)
    : label(std::move(label)), thread([this] { Run(); }) {}

SlowDriveNotice::~SlowDriveNotice() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void SlowDriveNotice::BlockSent(std::uint32_t index, std::uint32_t count) {
    {
        std::lock_guard<std::mutex> guard(lock);
        writing = true;
        block = index;
        total = count;
        sent = Clock::now();
    }
    changed.notify_all();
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
    while (!stopping) {
        if (!writing) {
            changed.wait(guard);
            continue;
        }
        const std::uint32_t waitingFor = block;
        const Clock::time_point since = sent;
        Clock::time_point next = since + FirstAfter;
        while (!stopping && writing && block == waitingFor && sent == since) {
            if (changed.wait_until(guard, next) != std::cv_status::timeout) {
                continue;
            }
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
            Diagnose(label + ": waiting for the drive to take block " + std::to_string(block) +
                     " of " + std::to_string(total) + " (counted from 0) for " +
                     std::to_string(seconds) +
                     " s now; do not power off or restart the computer while it works.");
            next += Every;
        }
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/StandardError.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Far more than any program of ours says in one go, far less than memory to spare.
constexpr std::size_t MaxWaiting = 256 * 1024;
// What comes within this of the first text is written with it in one go: a flash's line per
// block costs no system call of its own.
constexpr std::chrono::milliseconds Gathering{50};

void WriteAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // nobody to tell
        }
        done += static_cast<std::size_t>(n);
    }
}

class Writer {
  public:
    // The thread lives as long as the process: at its end it may be stuck in a write nobody
    // reads, and nothing must wait for it then.
    Writer() {
        std::thread([this] { Run(); }).detach();
    }

    void Add(std::string text) {
        std::lock_guard<std::mutex> guard(lock);
        if (waitingBytes + text.size() > MaxWaiting) {
            leftOut += text.size();
            return;
        }
        waitingBytes += text.size();
        waiting.push_back(std::move(text));
        // The thread is woken only when it sleeps with nothing to write.
        if (waiting.size() == 1 && !writing) {
            changed.notify_all();
        }
    }

    void Finish(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(lock);
        hurry = true;
        changed.notify_all();
        changed.wait_for(guard, limit, [this] { return waiting.empty() && !writing; });
        hurry = false;
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return !waiting.empty(); });
            writing = true;
            changed.wait_for(guard, Gathering, [this] { return hurry; });
            std::string text;
            for (const std::string& piece : waiting) {
                text += piece;
            }
            waiting.clear();
            waitingBytes = 0;
            if (leftOut != 0) {
                text += "(" + std::to_string(leftOut) +
                        " bytes of messages were left out: standard error was not read)\n";
                leftOut = 0;
            }
            guard.unlock();
            WriteAll(text);
            guard.lock();
            writing = false;
            changed.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> waiting;
    std::size_t waitingBytes = 0;
    std::size_t leftOut = 0;
    bool writing = false;  // the thread has text in hand
    bool hurry = false;    // the program ends: no gathering
};

// Made with the first text, never destroyed: the thread may use it up to the process's last
// moment.
std::atomic<Writer*> writer{nullptr};

Writer& TheWriter() {
    static Writer* const made = new Writer;
    writer.store(made, std::memory_order_release);
    return *made;
}

}  // namespace

void WriteStandardError(std::string text) {
    TheWriter().Add(std::move(text));
}

void SayOnStandardError(const std::string& line) {
    WriteStandardError(std::string(program_invocation_short_name) + ": " + line + "\n");
}

void FinishStandardError(std::chrono::milliseconds limit) {
    // A program that said nothing has no thread to wait for, and starts none.
    if (Writer* const made = writer.load(std::memory_order_acquire)) {
        made->Finish(limit);
    }
}

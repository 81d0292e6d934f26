// SPDX-License-Identifier: GPL-3.0-or-later
// Times how long programs take from their start until their first top-level window is mapped,
// as the X server reports it: a MapNotify on the root window for a window the program created.
// The programs are timed in turn, one run of each a round, and ended once mapped.
//
// Usage: morvellan-bench-mapwait ROUNDS NAME PROGRAM [ARGS...] [-- NAME PROGRAM [ARGS...]]...
// Prints one line per run: round, name, nanoseconds from spawn to the map event.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Program {
    std::string name;
    std::vector<char*> argv;
};

using Clock = std::chrono::steady_clock;

// The next event, or false when none came within the limit.
bool NextEvent(Display* display, XEvent& event, Clock::time_point limit) {
    while (XPending(display) == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(left.count()));
    }
    XNextEvent(display, &event);
    return true;
}

// Nanoseconds from the spawn to the first map of a window it created, or -1.
long long TimeToMap(Display* display, Program& program) {
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.argv[0], nullptr, nullptr, program.argv.data(), environ) != 0) {
        std::perror(program.argv[0]);
        return -1;
    }
    std::set<Window> created;
    long long mapped = -1;
    const auto limit = start + std::chrono::seconds(30);
    XEvent event;
    while (mapped < 0 && NextEvent(display, event, limit)) {
        if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
            created.insert(event.xcreatewindow.window);
        } else if (event.type == MapNotify && !event.xmap.override_redirect &&
                   created.count(event.xmap.window) != 0) {
            mapped =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Events of this program's windows must not count for the next one.
    XSync(display, True);
    return mapped;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ROUNDS NAME PROGRAM [ARGS...] [-- NAME PROGRAM...]\n",
                     argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<Program> programs;
    for (int i = 2; i < argc; ++i) {
        if (programs.empty() || std::strcmp(argv[i], "--") == 0) {
            if (std::strcmp(argv[i], "--") == 0) {
                ++i;
            }
            if (i >= argc) {
                break;
            }
            programs.push_back({argv[i], {}});
            continue;
        }
        programs.back().argv.push_back(argv[i]);
    }
    for (Program& program : programs) {
        if (program.argv.empty()) {
            std::fprintf(stderr, "%s: %s has no program\n", argv[0], program.name.c_str());
            return 2;
        }
        program.argv.push_back(nullptr);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Program& program =
                programs[(i + static_cast<std::size_t>(round + 1)) % programs.size()];
            const long long nanoseconds = TimeToMap(display, program);
            if (nanoseconds < 0) {
                std::fprintf(stderr, "%s: %s mapped no window\n", argv[0], program.name.c_str());
                return 1;
            }
            if (round >= 0) {
                std::printf("%d\t%s\t%lld\n", round, program.name.c_str(), nanoseconds);
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}

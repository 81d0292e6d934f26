// SPDX-License-Identifier: GPL-3.0-or-later
// Times how long programs take from their start until their first top-level window is mapped,
// as the X server reports it: a MapNotify on the root window for a window the program created.
// A program named with --icon is timed until that window is mapped and has its icon for the
// window manager (_NET_WM_ICON) too, whichever comes last, as a PropertyNotify reports it.
// The programs are timed in turn, one run of each a round, and ended once done.
//
// Usage: morvellan-bench-mapwait ROUNDS [--icon] NAME PROGRAM [ARGS...]
//                                       [-- [--icon] NAME PROGRAM [ARGS...]]...
// Prints one line per run: round, name, nanoseconds from spawn to the map (and icon); for a
// program timed with its icon, a second line names it NAME-map and gives the time to the map.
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
    bool icon = false;
    std::vector<char*> argv;
};

using Clock = std::chrono::steady_clock;

// A window can be gone before its events are read; asking about it then is no fault.
int IgnoreVanishedWindows(Display*, XErrorEvent* error) {
    if (error->error_code != BadWindow) {
        std::fprintf(stderr, "X error %d on request %d\n", error->error_code, error->request_code);
    }
    return 0;
}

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

long long Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

bool HasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                          &type, &format, &items, &after, &data);
    if (data != nullptr) {
        XFree(data);
    }
    return status == Success && type != None;
}

struct Times {
    long long done = -1;  // mapped, and with its icon when asked
    long long mapped = -1;
};

// Nanoseconds from the spawn until a window it created is mapped (and has its icon, when asked);
// -1 when that did not happen within the limit.
Times TimeToMap(Display* display, Atom iconProperty, Program& program) {
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.argv[0], nullptr, nullptr, program.argv.data(), environ) != 0) {
        std::perror(program.argv[0]);
        return {};
    }
    std::set<Window> created;
    std::set<Window> mapped;
    std::set<Window> iconed;
    Times times;
    const auto limit = start + std::chrono::seconds(30);
    XEvent event;
    while (times.done < 0 && NextEvent(display, event, limit)) {
        Window window = None;
        if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
            window = event.xcreatewindow.window;
            created.insert(window);
            if (program.icon) {
                // Watched from now on; an icon set before the server took this is seen here.
                XSelectInput(display, window, PropertyChangeMask);
                if (HasProperty(display, window, iconProperty)) {
                    iconed.insert(window);
                }
            }
        } else if (event.type == MapNotify && !event.xmap.override_redirect &&
                   created.count(event.xmap.window) != 0) {
            window = event.xmap.window;
            mapped.insert(window);
            if (times.mapped < 0) {
                times.mapped = Since(start);
            }
        } else if (event.type == PropertyNotify && event.xproperty.atom == iconProperty) {
            window = event.xproperty.window;
            if (event.xproperty.state == PropertyNewValue) {
                iconed.insert(window);
            } else {
                iconed.erase(window);
            }
        }
        if (window != None && mapped.count(window) != 0 &&
            (!program.icon || iconed.count(window) != 0)) {
            times.done = Since(start);
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Events of this program's windows must not count for the next one.
    XSync(display, True);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s ROUNDS [--icon] NAME PROGRAM [ARGS...] [-- [--icon] NAME "
                     "PROGRAM...]\n",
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
            const bool icon = i < argc && std::strcmp(argv[i], "--icon") == 0;
            if (icon) {
                ++i;
            }
            if (i >= argc) {
                break;
            }
            programs.push_back({argv[i], icon, {}});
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
    XSetErrorHandler(IgnoreVanishedWindows);
    const Atom iconProperty = XInternAtom(display, "_NET_WM_ICON", False);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Program& program =
                programs[(i + static_cast<std::size_t>(round + 1)) % programs.size()];
            const Times times = TimeToMap(display, iconProperty, program);
            if (times.done < 0) {
                std::fprintf(stderr, "%s: %s mapped no window%s\n", argv[0], program.name.c_str(),
                             program.icon ? " with an icon" : "");
                return 1;
            }
            if (round >= 0) {
                std::printf("%d\t%s\t%lld\n", round, program.name.c_str(), times.done);
                if (program.icon) {
                    std::printf("%d\t%s-map\t%lld\n", round, program.name.c_str(), times.mapped);
                }
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}

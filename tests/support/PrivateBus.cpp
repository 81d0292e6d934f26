// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PrivateBus.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

// Everything is prepared before fork: the child of a threaded process may only exec.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, const std::string& systemBus) {
    // The child's environment is a copy of this process's without any system bus address, so the
    // private one added below is the only one it can find.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    if (!systemBus.empty()) {
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBus);
    }
    std::vector<char*> args;
    // The pointers refer into argv and env, which must not change until the exec; the closing null
    // is what execvpe needs to find the end.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        // dup2 leaves the copy without the close-on-exec flag, so standard output survives the
        // exec while the pipe's own descriptors close.
        if (stdoutFd >= 0) {
            ::dup2(stdoutFd, STDOUT_FILENO);
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    return pid;
}

// The check matters because kill with -1 would signal every process this user may signal. Waiting
// afterwards reaps the child and makes sure it is gone on return.
void Stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// A connection of the test's own to the bus at address.
class Connection {
  public:
    explicit Connection(const std::string& address) {
        // The steps run in this order and stop at the first failure. As a bus client the
        // connection also performs the Hello exchange, without which the daemon would not route
        // its calls.
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            throw std::runtime_error("can't connect to the private bus at " + address);
        }
    }
    ~Connection() { sd_bus_flush_close_unref(bus); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A failed call counts as no owner, so a caller that polls just tries again.
    bool HasOwner(const char* name) const {
        sd_bus_message* reply = nullptr;
        int owned = 0;
        const bool asked = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner", nullptr,
                                              &reply, "s", name) >= 0 &&
                           sd_bus_message_read(reply, "b", &owned) >= 0;
        sd_bus_message_unref(reply);
        return asked && owned != 0;
    }

    sd_bus* bus = nullptr;
};

}  // namespace

PrivateBus::PrivateBus(const std::string& folder, bool withLogind) {
    int out[2];
    // Close-on-exec keeps the pipe out of other programs this process starts.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Descriptor 1 is the pipe's write end in the daemon, so its address arrives on out[0].
    daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, out[1], "");
    ::close(out[1]);
    char line[512] = {};
    FILE* reader = ::fdopen(out[0], "r");
    // This blocks until a line or the end of the pipe. The parent's write end is closed by now, so
    // a daemon that dies early gives end of file instead of an endless wait.
    const bool gotAddress = std::fgets(line, sizeof line, reader) != nullptr;
    std::fclose(reader);
    if (!gotAddress) {
        Stop(daemon);
        throw std::runtime_error("dbus-daemon printed no address");
    }
    address = line;
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) {
        address.pop_back();
    }
    // logind stays -1 here, which Stop ignores, and the log path stays empty.
    if (!withLogind) {
        return;
    }
    logindLog = folder + "/logind.log";
    // The system bus that --system asks for is the private one, through the address handed to
    // Spawn.
    logind = Spawn({MORVELLAN_TEST_PYTHON3, "-m", "dbusmock", "--template", "logind", "--system",
                    "-l", logindLog},
                   -1, address);
    const Connection watch(address);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!watch.HasOwner("org.freedesktop.login1")) {
        if (std::chrono::steady_clock::now() > giveUp) {
            // A constructor that throws gets no destructor call, so both children are stopped
            // here.
            Stop(logind);
            Stop(daemon);
            throw std::runtime_error("the stand-in logind did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PrivateBus::~PrivateBus() {
    Stop(logind);
    Stop(daemon);
}

std::vector<PrivateBus::Inhibitor> PrivateBus::ListInhibitors() const {
    const Connection connection(address);
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(connection.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, &reply,
                           "") < 0) {
        throw std::runtime_error("the stand-in logind did not list its locks");
    }
    std::vector<Inhibitor> held;
    if (sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
        const char *what, *who, *why, *mode;
        std::uint32_t uid = 0, pid = 0;
        // The read gives 0 at the end of the array. uid and pid are read because the signature has
        // them, then dropped.
        while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
            // The four pointers lie inside reply; Inhibitor's strings copy the texts before the
            // message is released.
            held.push_back({what, who, why, mode});
        }
    }
    sd_bus_message_unref(reply);
    return held;
}

#include "PrivateBus.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Everything is prepared before fork: the child of a threaded process may only exec.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, const std::string& systemBus) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // Any inherited system bus address is left out, so a child sees the one given here or
        // none.
        if (std::string(*e).rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    if (!systemBus.empty()) {
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBus);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        // The copy made by dup2 loses the close-on-exec flag the pipe was opened with, so it alone
        // survives the exec.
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

// The guard matters: kill with zero or a negative number would signal whole process groups.
// Waiting afterwards leaves no zombie.
void Stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace

PrivateBus::PrivateBus(const std::string& folder, bool withLogind) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, out[1], "");
    ::close(out[1]);
    char line[512] = {};
    FILE* reader = ::fdopen(out[0], "r");
    // The parent's write end is closed by now, so a daemon that dies silently yields end of file
    // here instead of an endless wait.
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
    if (!withLogind) {
        return;
    }
    logindLog = folder + "/logind.log";
    logind = Spawn({MORVELLAN_TEST_PYTHON3, "-m", "dbusmock", "--template", "logind", "--system",
                    "-l", logindLog},
                   -1, address);
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(address), "private-bus-watch");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!bus.interface()->isServiceRegistered("org.freedesktop.login1")) {
        if (std::chrono::steady_clock::now() > giveUp) {
            // No destructor runs for an object whose constructor throws, so both children are
            // ended by hand.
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
    QDBusConnection::disconnectFromBus("private-bus-watch");
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Runs whole processes in interleaved rounds: each round runs every command of the list once,
// starting at a different one each round, so that a busy spell of the shared machine falls on all
// of them alike. Prints one line per run: round, name, wall time in nanoseconds, peak memory in
// KiB, processor time (user and system) in nanoseconds.
//
// Usage: morvellan-bench-rounds ROUNDS LIST
// LIST holds one command a line: a name, then optionally cpu=N to run it on processor N alone (as
// taskset -c N would, without taskset's own start in the time), then NAME=VALUE fields for its
// environment, then its arguments, all separated by tabs. The commands' output goes to /dev/null.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string name;
    int processor = -1;  // any
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

// NAME=VALUE, where NAME is made of capitals, digits and underscores.
bool IsAssignment(const std::string& field) {
    const std::size_t equals = field.find('=');
    if (equals == 0 || equals == std::string::npos) {
        return false;
    }
    for (std::size_t i = 0; i < equals; ++i) {
        const char c = field[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

std::vector<Command> ReadList(const char* path) {
    std::ifstream in(path);
    std::vector<Command> commands;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields = Split(line);
        if (fields.size() < 2) {
            continue;
        }
        Command command{fields[0], -1, {}, {}};
        std::size_t i = 1;
        if (fields[i].rfind("cpu=", 0) == 0) {
            command.processor = std::atoi(fields[i].c_str() + 4);
            ++i;
        }
        for (; i < fields.size() && IsAssignment(fields[i]); ++i) {
            command.environment.push_back(fields[i]);
        }
        command.arguments.assign(fields.begin() + static_cast<long>(i), fields.end());
        if (!command.arguments.empty()) {
            commands.push_back(command);
        }
    }
    return commands;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

long long Nanoseconds(const timeval& time) {
    return time.tv_sec * 1'000'000'000LL + time.tv_usec * 1'000LL;
}

struct Measured {
    long long nanoseconds = 0;
    long peakKiB = 0;
    long long processorNanoseconds = 0;
};

// Runs one command to its end; false when it could not be started or was killed. A command bound
// to a processor inherits this thread's binding, which is undone once it has started.
bool Run(Command& command, Measured& measured) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    environment.insert(environment.end(), command.environment.begin(), command.environment.end());
    std::vector<char*> envp = Pointers(environment);
    std::vector<char*> argv = Pointers(command.arguments);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    cpu_set_t anywhere;
    if (command.processor >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(command.processor, &one);
        if (::sched_getaffinity(0, sizeof anywhere, &anywhere) != 0 ||
            ::sched_setaffinity(0, sizeof one, &one) != 0) {
            std::fprintf(stderr, "cannot run on processor %d: %s\n", command.processor,
                         std::strerror(errno));
            return false;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (command.processor >= 0) {
        ::sched_setaffinity(0, sizeof anywhere, &anywhere);
    }
    if (failed != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(failed));
        return false;
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    const auto end = std::chrono::steady_clock::now();
    measured.nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    measured.peakKiB = usage.ru_maxrss;
    measured.processorNanoseconds = Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime);
    return WIFEXITED(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ROUNDS LIST\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<Command> commands = ReadList(argv[2]);
    if (rounds <= 0 || commands.empty()) {
        std::fprintf(stderr, "%s: nothing to run\n", argv[0]);
        return 2;
    }
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches
        for (std::size_t i = 0; i < commands.size(); ++i) {
            Command& command =
                commands[(i + static_cast<std::size_t>(round + 1)) % commands.size()];
            Measured measured;
            if (!Run(command, measured)) {
                std::fprintf(stderr, "%s did not run to its end\n", command.name.c_str());
                return 1;
            }
            if (round >= 0) {
                std::printf("%d\t%s\t%lld\t%ld\t%lld\n", round, command.name.c_str(),
                            measured.nanoseconds, measured.peakKiB, measured.processorNanoseconds);
            }
        }
    }
    return 0;
}

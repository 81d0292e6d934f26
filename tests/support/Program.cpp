// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/Files.h"

// Starts a program with its output sent to files, follows it and collects the result. The
// constructor prepares arguments and environment and spawns the child; Ended polls, Wait blocks,
// and both keep the exit status, since a child can be reaped only once. Wait then reads the files
// back. Because output goes to files and not pipes, a child that prints a lot never blocks on an
// unread pipe.
extern char** environ;

namespace {

// The result points into strings, which must outlive it and stay unchanged until the spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> ChildEnvironment(const ProgramOptions& options) {
    const auto& env = options.env;
    std::vector<std::string> variables;
    for (char** entry = environ; !options.clearEnvironment && *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // Variables named in env are left out here, whether they are to be replaced or removed;
        // the loop below adds back those with a value.
        if (env.count(variable.substr(0, variable.find('='))) == 0) {
            variables.push_back(variable);
        }
    }
    for (const auto& [name, value] : env) {
        if (value) {
            variables.push_back(name + "=" + *value);
        }
    }
    return variables;
}

}  // namespace

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const ProgramOptions& options)
    : outPath(options.outputTo.value_or(outputs.File("out"))), outputCaptured(!options.outputTo) {
    const std::string errPath = outputs.File("err");

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<std::string> envStrings = ChildEnvironment(options);
    std::vector<char*> envp = Pointers(envStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and does not set errno.
    if (spawned != 0) {
        throw std::runtime_error("Can't start " + program + ": " + std::strerror(spawned));
    }
    pid = child;
}

StartedProgram::~StartedProgram() {
    // Ended may reap the child here, in which case there is nothing left to kill. Otherwise Wait
    // follows the kill so that no zombie remains.
    if (pid > 0 && !Ended()) {
        ::kill(pid, SIGKILL);
        Wait();
    }
}

void StartedProgram::Signal(int signal) const {
    // Once the status is known the child has been reaped and its number may belong to another
    // process.
    if (pid > 0 && !status) {
        ::kill(pid, signal);
    }
}

bool StartedProgram::Ended() {
    int ended = 0;
    // With WNOHANG waitpid gives 0 while the child runs, so status stays empty.
    if (!status && pid > 0 && waitpid(pid, &ended, WNOHANG) == pid) {
        status = ended;
    }
    return status.has_value();
}

ProgramRun StartedProgram::Wait() {
    // The status may already be known from Ended or an earlier Wait; then only the files are read
    // again.
    if (!status) {
        int ended = 0;
        // A signal handled by this process can interrupt the wait, which is then repeated.
        while (waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
        }
        status = ended;
    }
    pid = -1;

    ProgramRun run;
    // An end by SIGKILL, signal 9, gives 137.
    run.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    if (outputCaptured) {
        run.out = ReadFile(outPath);
    }
    run.err = ReadFile(outputs.File("err"));
    return run;
}

bool EndsWithin(StartedProgram& program, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    // The program is checked before the clock, so one that has ended counts even if the limit has
    // passed.
    while (!program.Ended()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
    return StartedProgram(program, args, options).Wait();
}

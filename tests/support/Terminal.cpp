// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

// Starts a program on a new pseudo-terminal, collects what it prints, types one answer when the
// prompt appears, and turns the way it ended into a single exit code. The argument and environment
// arrays are built first, then the process forks, and the parent polls the terminal until it
// closes or the time runs out. The child is reaped last, whichever way the loop ended.
extern char** environ;

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::string& prompt, const std::string& answer) {
    // Everything is prepared before fork: the child of a threaded process may only exec.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // Inherited variables that env names are dropped here, so an override never stands beside
        // the old value. "PATH=/bin" is looked up as "PATH".
        if (env.count(variable.substr(0, variable.find('='))) == 0) {
            envStrings.push_back(variable);
        }
    }
    for (const auto& [name, value] : env) {
        // A name without a value was dropped above and is not added back, which removes it. An
        // empty string still gives "NAME=".
        if (value) {
            envStrings.push_back(name + "=" + *value);
        }
    }
    // These arrays point into the strings above, so neither string vector may change from here
    // until execve.
    std::vector<char*> argv, envp;
    for (std::string& a : argStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        throw std::runtime_error("forkpty failed");
    }
    // If execve fails, _exit ends the child without running the exit handlers copied from the
    // parent; the caller then sees exit code 127.
    if (child == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    TerminalRun run;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(child, SIGKILL);
            break;
        }
        pollfd ready{terminal, POLLIN, 0};
        // Waiting at most a second brings a silent program back to the deadline check; a timeout
        // and an interrupted poll are treated alike.
        if (::poll(&ready, 1, 1000) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            break;  // EIO: the program closed its side of the terminal
        }
        run.output.append(buffer, static_cast<std::size_t>(got));
        // The search covers the output gathered so far, not just this read, so a prompt split
        // between two reads is still found. Once answered is true, a repeated prompt gets no
        // second answer.
        if (!run.answered && run.output.find(prompt) != std::string::npos) {
            const std::string line = answer + "\n";
            run.answered =
                ::write(terminal, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(terminal);
    // A program that exits with 3 gives 3; one killed at the deadline by SIGKILL, signal 9, gives
    // 128 + 9 = 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// One finished run of a program.
struct ProgramRun {
    int exitCode = -1;  // 128 + the signal's number when a signal ended it
    std::string out;    // empty when standard output went to outputTo
    std::string err;
};

struct ProgramOptions {
    // Each entry sets a variable of the child's environment, or removes it when it has no value.
    std::map<std::string, std::optional<std::string>> env;
    // The child gets env alone, nothing of this process's environment (such as its
    // LD_LIBRARY_PATH).
    bool clearEnvironment = false;
    // Where standard output goes instead of into ProgramRun::out, such as /dev/full.
    std::optional<std::string> outputTo;
};

// A program started and not yet waited for.
class StartedProgram {
  public:
    // Starts program (found on PATH unless it names a path) with these arguments and standard
    // input from /dev/null. Throws when it cannot be started.
    StartedProgram(const std::string& program, const std::vector<std::string>& args,
                   const ProgramOptions& options = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    void Signal(int signal) const;
    // True once the program has ended; does not wait.
    bool Ended();
    // Waits for the program to end and gives what it printed.
    ProgramRun Wait();

  private:
    TempDir outputs;
    std::string outPath;
    bool outputCaptured;
    int pid = -1;
    std::optional<int> status;  // once it ended
};

// Waits at most limit for the program to end; false when it is still running then. For a program
// that must not hang: the limit is generous, since the machine may be loaded.
bool EndsWithin(StartedProgram& program, std::chrono::milliseconds limit);

// Runs the program as StartedProgram does and waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

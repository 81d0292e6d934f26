#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Runs program (found on PATH unless it names a path) with these arguments and standard input
// from /dev/null, and waits for it. Throws when it cannot be started.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

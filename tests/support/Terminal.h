// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// One run of a program on a pseudo-terminal of its own: standard input, output and error are the
// terminal, as when a person runs it.
struct TerminalRun {
    int exitCode = -1;      // 128 + the signal's number when a signal ended it
    std::string output;     // everything the program wrote to the terminal
    bool answered = false;  // the prompt came and the answer was typed
};

// Runs program with args and these environment variables set (or removed when without value) on
// a new pseudo-terminal. When its output shows prompt, types answer and a line end. Kills the
// program if it has not ended after two minutes.
TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::string& prompt, const std::string& answer);

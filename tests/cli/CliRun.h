// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Program.h"

// Runs the built morvellan-cli with the given arguments and waits for it. Each entry of env sets
// a variable of the child's environment, or removes it when its value is empty.
inline ProgramRun RunCli(const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& env = {}) {
    ProgramOptions options;
    options.env = env;
    return RunProgram(MORVELLAN_CLI, args, options);
}

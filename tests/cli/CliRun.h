#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// One run of the built morvellan-cli.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs morvellan-cli with the given arguments and waits for it. Each entry of env sets a variable
// of the child's environment, or removes it when its value is empty.
CliRun RunCli(const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env = {});

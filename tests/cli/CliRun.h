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

// A fresh directory under the system's temporary folder, removed with its contents at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }
    // Writes a file of these bytes into the directory and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;

  private:
    std::string path;
};

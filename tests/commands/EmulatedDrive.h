#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// One emulated drive at <0:0:0> on one adapter, for one test. The emulator library reads the
// configuration named by MORVELLAN_EMULATOR when the program opens it.
struct EmulatedDrive {
    bool compatible = true;
    std::optional<std::vector<int>> turSense;  // key, ASC, ASCQ
    std::optional<int> failBlock;
};

struct EmulatorFiles {
    std::string config;
    std::string transcript;
    std::string flashFile;
};

// Writes the configuration into folder and points MORVELLAN_EMULATOR at it.
EmulatorFiles UseEmulatedDrive(const std::string& folder, const EmulatedDrive& drive);

// The requests that reached the emulated drives, one object per request.
std::vector<nlohmann::json> ReadTranscript(const std::string& path);

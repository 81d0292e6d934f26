#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/EmulatorConfig.h"
#include "tests/support/TempDir.h"

// Emulated adapters and drives for one test: writes the emulator's configuration into a fresh
// folder and points MORVELLAN_EMULATOR at it, so that the next load of the ASPI library gets
// them. The folder goes when the object does.
class EmulatedDrives {
  public:
    explicit EmulatedDrives(nlohmann::json adapters);
    ~EmulatedDrives();
    EmulatedDrives(const EmulatedDrives&) = delete;
    EmulatedDrives& operator=(const EmulatedDrives&) = delete;

    // Every request the drives saw, in order.
    std::vector<nlohmann::json> Transcript() const;
    // "target:opcode" of every vendor identification probe (FD F1 or FD F2), in order.
    std::vector<std::string> Probes() const;

  private:
    TempDir folder;
    EmulatorFiles files;
};

// One emulated device at adapter-relative target and LUN.
nlohmann::json Drive(int target, const std::string& vendor, const std::string& product,
                     const std::string& revision, bool compatible);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/EmulatorConfig.h"
#include "tests/support/TempDir.h"

// Emulated drives for the tests: the configuration that the emulator library reads from
// MORVELLAN_EMULATOR when a program opens it, and what the drives were sent, read back from
// their transcript.

// A device entry for a configuration, at target and LUN, with more keys.
nlohmann::json Device(int target, int lun, nlohmann::json more = nlohmann::json::object());

// A device at target, LUN 0, with its INQUIRY texts.
nlohmann::json Drive(int target, const std::string& vendor, const std::string& product,
                     const std::string& revision, bool compatible);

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

// One emulated drive at <0:0:0> on one adapter, for one test.
struct EmulatedDrive {
    std::string product = "DVD DD DW1640";
    bool compatible = true;
    std::optional<std::vector<int>> turSense;  // key, ASC, ASCQ
    std::optional<int> turSenseTimes;          // how many readiness tests get turSense
    std::optional<int> failBlock;
    // {"kind": ..., "block": K, ...}: how the drive misbehaves at the write of block K.
    std::optional<nlohmann::json> blockFault;
    std::optional<std::string> holdRefused;  // "mounted" or "in-use"
    std::optional<int> pendingMs;
    bool turFailsWithoutSense = false;
    bool busy = false;  // another program holds it
};

// The emulator's files, and where the drive keeps the image of a completed flash.
struct EmulatedDriveFiles : EmulatorFiles {
    std::string flashFile;
};

// Writes the drive's configuration into folder.
EmulatedDriveFiles WriteEmulatedDrive(const TempDir& folder, const EmulatedDrive& drive);

// Writes the configuration into folder and points this process's MORVELLAN_EMULATOR at it.
EmulatedDriveFiles UseEmulatedDrive(const TempDir& folder, const EmulatedDrive& drive);

// A request of the transcript in one line: "ha_inquiry 0 flags=0", "get_dev_type 0:1:0
// flags=64", "exec 0:1:0 flags=72 cdb=12000000ff00 buflen=255".
std::string RequestSummary(const nlohmann::json& request);

// Reads a transcript as it grows: each call gives the requests completed since the last one.
class TranscriptReader {
  public:
    explicit TranscriptReader(std::string path) : path(std::move(path)) {}

    std::vector<nlohmann::json> NewLines();
    // The same requests, each as RequestSummary writes it.
    std::vector<std::string> NewRequests();

  private:
    std::string path;
    std::size_t linesSeen = 0;
};

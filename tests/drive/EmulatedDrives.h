#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drive/DriveAccess.h"
#include "tests/drive/RecordingMessageBox.h"

// A CDriveAccess on the emulated drives of one configuration, opened with LoadAspi, and the
// emulator's transcript of what it was sent.
class EmulatorRun {
  public:
    explicit EmulatorRun(std::string transcriptPath) : transcriptPath(std::move(transcriptPath)) {}

    // The requests completed since the last call, one line each: "ha_inquiry 0 flags=0",
    // "get_dev_type 0:1:0 flags=64", "exec 0:1:0 flags=72 cdb=12000000ff00 buflen=255".
    std::vector<std::string> NewRequests();
    // The same requests as the emulator wrote them.
    std::vector<nlohmann::json> NewTranscriptLines();

    RecordingMessageBox messages;
    CDriveAccess drive{messages};

  private:
    std::string transcriptPath;
    std::size_t linesSeen = 0;
};

// Writes config (with a transcript of its own) to a fresh temporary directory and runs checks in
// a child process whose LoadAspi opened the emulator on it. Fails the test when a check failed.
void OnEmulatedDrives(nlohmann::json config, const std::function<void(EmulatorRun&)>& checks);

// A device entry for a configuration.
nlohmann::json Device(int target, int lun, nlohmann::json more = nlohmann::json::object());

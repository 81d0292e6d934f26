// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drive/DriveAccess.h"
#include "tests/drive/RecordingMessageBox.h"
#include "tests/support/EmulatedDrives.h"

// A CDriveAccess on the emulated drives of one configuration, opened with LoadAspi, and the
// emulator's transcript of what it was sent.
class EmulatorRun {
  public:
    explicit EmulatorRun(std::string transcriptPath) : transcript(std::move(transcriptPath)) {}

    // The requests completed since the last call, one line each (see RequestSummary).
    std::vector<std::string> NewRequests() { return transcript.NewRequests(); }
    // The same requests as the emulator wrote them.
    std::vector<nlohmann::json> NewTranscriptLines() { return transcript.NewLines(); }

    RecordingMessageBox messages;
    CDriveAccess drive{messages};

  private:
    TranscriptReader transcript;
};

// Writes config (with a transcript of its own) to a fresh temporary directory and runs checks in
// a child process whose LoadAspi opened the emulator on it. Fails the test when a check failed.
void OnEmulatedDrives(nlohmann::json config, const std::function<void(EmulatorRun&)>& checks);

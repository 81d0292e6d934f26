// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Every flash attempt is kept in $XDG_STATE_HOME/morvellan/history.jsonl (by default
// ~/.local/state/morvellan/), one JSON line when it starts and one with its outcome, sharing an
// id. A history that cannot be written costs a line on standard error, never the flash.

// What is known of an attempt before anything is sent to the drive.
struct FlashAttemptStart {
    std::string program;
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::string driveText;  // the drive's identification bytes
    std::string file;
    std::string model;  // the firmware header's bytes
    std::string version;
    std::uint32_t checksum = 0;
    std::uint32_t blocks = 0;
};

struct FlashAttemptOutcome {
    std::string result;  // "flashed", "blockFailed", "notReady", ...
    std::optional<std::int32_t> code;
    std::uint32_t blocksWritten = 0;
};

// The history file's path, without creating anything; empty with the reason in why when there
// is none to use.
std::optional<std::string> FlashHistoryPath(std::string& why);

// One attempt in the history. The constructor appends the start line and has it on disk when it
// returns; Outcome appends the outcome line.
class FlashHistoryEntry {
  public:
    explicit FlashHistoryEntry(const FlashAttemptStart& start);
    void Outcome(const FlashAttemptOutcome& outcome);

  private:
    std::optional<std::string> id;  // empty when the start line could not be written
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Every flash attempt is kept in $XDG_STATE_HOME/morvellan/history.jsonl (by default
// ~/.local/state/morvellan/), one JSON line when it starts, one when its first block write is
// about to be sent and one with its outcome, sharing an id. A history that cannot be written
// costs a line on standard error, never the flash, and never holds it up for long.

// What is known of an attempt before anything is sent to the drive.
struct FlashAttemptStart {
    std::string program;
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::string driveText;  // the drive's identification bytes
    bool emulated = false;  // a rehearsal on emulated drives
    std::string file;       // the path's bytes
    std::string model;      // the firmware header's bytes
    std::string version;
    std::uint32_t checksum = 0;
    std::uint32_t blocks = 0;
};

struct FlashAttemptOutcome {
    std::string result;  // "flashed", "blockFailed", "notReady", ...
    std::optional<std::int32_t> code;
    std::uint32_t blocksWritten = 0;
    std::uint32_t repeated = 0;  // requests sent again: the drive had not carried them out
};

// The history file's path, without creating anything; empty with the reason in why when there
// is none to use.
std::optional<std::string> FlashHistoryPath(std::string& why);

// One attempt in the history. The constructor appends the start line and has it on disk when it
// returns; WritesBegin does the same for the line that says the block writes begin, and Outcome
// appends the outcome line.
class FlashHistoryEntry {
  public:
    explicit FlashHistoryEntry(const FlashAttemptStart& start);
    void WritesBegin();
    void Outcome(const FlashAttemptOutcome& outcome);

  private:
    std::optional<std::string> id;  // empty when the start line could not be written
    bool writesBegan = false;
};

// More than any history of real flashes grows to; a larger file is read from its end.
constexpr std::size_t FlashHistoryReadLimit = 4 * 1024 * 1024;

// The history file as read with the writer's checks: a regular file of this user's in a
// morvellan folder of this user's that no one else may write to, neither of them a link, and
// no level the writer would create a link either.
struct FlashHistoryFile {
    enum class State {
        Read,         // bytes holds the file, or its newest FlashHistoryReadLimit bytes
        NotRecorded,  // there is no history yet
        Refused,      // the file or a folder of it fails the checks; why says which and how
        Unreadable,   // why says why; path is empty when there is no history path at all
    };
    State state = State::Unreadable;
    std::string path;
    std::string why;
    std::string bytes;
    bool cut = false;  // the file is larger than the limit: bytes start at a line of its end
};

FlashHistoryFile ReadFlashHistory();

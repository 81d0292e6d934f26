// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HistoryCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Diagnostics.h"
#include "drive/DriveLabel.h"
#include "drive/TerminalText.h"
#include "platform/system/FlashAttempts.h"
#include "platform/system/FlashHistory.h"
#include "platform/system/JsonText.h"
#include "texts/ResultMessage.h"

namespace {

using nlohmann::ordered_json;

// Skipped lines named one by one; the rest are counted, so that a file of garbage costs a few
// lines on standard error, not one for each of its lines.
constexpr int SkippedLinesNamed = 5;

// The attempts in the order they started, each line that is not a record skipped with a note.
std::vector<FlashAttempt> ReadAttempts(std::string_view bytes, const std::string& path) {
    // Counts every skipped line, named or not, so that the note after the read can tell how many
    // were left out.
    int skipped = 0;
    std::vector<FlashAttempt> attempts = ReadFlashAttempts(bytes, [&](int number) {
        // With seven bad lines the first five are named here, and the check below then reports 7 -
        // 5 = 2 more.
        if (++skipped <= SkippedLinesNamed) {
            Diagnose("Skipped line " + std::to_string(number) + " of " + path +
                     ": not a flash history record.");
        }
    });
    if (skipped > SkippedLinesNamed) {
        Diagnose("Skipped " + std::to_string(skipped - SkippedLinesNamed) + " more lines of " +
                 path + " that are not flash history records.");
    }
    return attempts;
}

// The one word for how the attempt ended, used by both outputs and compared in Reminder. An
// attempt with no outcome record is "interrupted"; "unknown" stands in for an outcome that gives
// no result.
std::string Result(const FlashAttempt& attempt) {
    return attempt.outcome ? FieldOr<std::string>(*attempt.outcome, "result", "unknown")
                           : std::string("interrupted");
}

// Builds an object with the same keys in the same order for each attempt, null where the record
// has no value, so that a script need not test whether a key exists. Values are copied as
// recorded, without the terminal escaping that AttemptText applies.
ordered_json AttemptJson(const FlashAttempt& attempt) {
    ordered_json json;
    for (const char* key : {"id", "time", "program", "drive", "emulated", "file", "fileHex",
                            "model", "version", "checksum", "blocks"}) {
        // The contains test must come first: attempt is const, and operator[] on a const json
        // object with a missing key is undefined behaviour.
        json[key] = attempt.start.contains(key) ? attempt.start[key] : ordered_json(nullptr);
    }
    // Gives the outcome reference below something to bind to when the attempt has no outcome. The
    // tests of attempt.outcome keep it from being indexed.
    const ordered_json none;
    const ordered_json& outcome = attempt.outcome ? *attempt.outcome : none;
    json["result"] = Result(attempt);
    json["code"] = attempt.outcome && outcome.contains("code") ? outcome["code"] : nullptr;
    json["blocksWritten"] =
        attempt.outcome && outcome.contains("blocksWritten") ? outcome["blocksWritten"] : nullptr;
    json["repeated"] =
        attempt.outcome && outcome.contains("repeated") ? outcome["repeated"] : nullptr;
    // Three answers are possible: true, false, or empty when the record does not tell, which
    // becomes null and not false.
    const std::optional<bool> began = AttemptWritesBegan(attempt);
    json["writesBegan"] = began ? ordered_json(*began) : nullptr;
    // The outcome's own "time" goes under another key, since "time" already holds the start.
    json["endTime"] = attempt.outcome && outcome.contains("time") ? outcome["time"] : nullptr;
    return json;
}

// What the attempt leaves the drive in, when that needs a word.
std::string Reminder(const FlashAttempt& attempt, const std::string& result) {
    const std::optional<bool> began = AttemptWritesBegan(attempt);
    // With an outcome on record the result word decides; the cases further down are for attempts
    // that have none.
    if (attempt.outcome) {
        // The drive took the whole image: it may run the new firmware already.
        if (result == FlashResultName(FlashResult::LastBlockUnanswered)) {
            return LastBlockUnansweredText;
        }
        // An empty began counts as not begun here, but a blockFailed result proves by itself that
        // a block was sent, so it brings the advice whatever began says.
        if (result != "flashed" && (began.value_or(false) || result == "blockFailed")) {
            return std::string("The block writes had begun and the flash did not complete. ") +
                   PartialFlashAdvice;
        }
        // Empty text means that AttemptText adds no second line.
        return {};
    }
    // Neither an outcome nor an answer about the writes: the worse case is assumed and the advice
    // for a partial flash given. This test also has to precede the dereference of began below.
    if (!began) {
        return std::string("The program ended during this flash. ") + PartialFlashAdvice;
    }
    if (*began) {
        return std::string("The program ended during the block writes. ") + PartialFlashAdvice;
    }
    // The writing line is written before the first block write, unless the history could not
    // be written at that moment: then the program said so on standard error.
    return "The program ended during this flash; no block write is on record, so the drive most "
           "likely still holds its old firmware. If the program said then that it could not "
           "record the block writes in the history, flash again at once.";
}

// Texts from drives and firmware headers are Latin-1 characters in the file: their bytes are
// shown as list and info show them. Paths and the history's own words are UTF-8.
std::string AttemptText(const FlashAttempt& attempt) {
    const ordered_json& start = attempt.start;
    // A record without a drive object gets an empty one, so the lookups below fall back to address
    // 0:0:0 and an empty text instead of failing.
    const ordered_json drive = FieldOr<ordered_json>(start, "drive", ordered_json::object());
    const std::string label = DriveLabel(FieldOr<std::uint8_t>(drive, "adapter", 0),
                                         FieldOr<std::uint8_t>(drive, "target", 0),
                                         FieldOr<std::uint8_t>(drive, "lun", 0),
                                         Utf8ToLatin1(FieldOr<std::string>(drive, "text", "")));
    const std::string result = Result(attempt);
    // A question mark, not 0, for an attempt without an outcome: how many blocks it wrote is not
    // known.
    const std::string written =
        attempt.outcome
            ? std::to_string(FieldOr<std::uint32_t>(*attempt.outcome, "blocksWritten", 0))
            : std::string("?");
    std::string program = FieldOr<std::string>(start, "program", "?");
    if (FieldOr<bool>(start, "emulated", false)) {
        program += ", a rehearsal on emulated drives";
    }
    // Turns the UTF-8 of the JSON back into the original bytes before escaping. A header byte 0xE9
    // is stored as C3 A9 and has to be shown as one byte, not two.
    const auto headerText = [&start](const char* key) {
        return TerminalText(Utf8ToLatin1(FieldOr<std::string>(start, key, "")));
    };
    const std::string blocks = std::to_string(FieldOr<std::uint32_t>(start, "blocks", 0));
    // One line for each attempt. Fields that come from the record pass through one of the two
    // terminal functions, because the file may hold control characters; a new field needs the
    // same.
    std::string line = TerminalUtf8Text(FieldOr<std::string>(start, "time", "?")) + "  " +
                       TerminalUtf8Text(result) + "  " + TerminalText(label) + "  " +
                       headerText("model") + " [" + headerText("version") + "]  " + written +
                       " of " + blocks + " blocks  " + TerminalUtf8Text(AttemptFileBytes(attempt)) +
                       "  (" + TerminalUtf8Text(program) + ")\n";
    // Takes the result word as recorded, not its escaped form, since Reminder compares it with
    // fixed names.
    const std::string reminder = Reminder(attempt, result);
    if (!reminder.empty()) {
        line += "    " + reminder + "\n";
    }
    return line;
}

// Told on standard error, and with --json on standard output as well.
int Failed(bool json, const std::string& error) {
    Diagnose(error);
    if (json) {
        const std::string text = JsonError(error);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    return 1;
}

}  // namespace

int RunHistory(bool json) {
    const FlashHistoryFile history = ReadFlashHistory();
    // NotRecorded goes on like Read: a history that does not exist yet is no error, so it ends as
    // an empty list with status 0.
    switch (history.state) {
        case FlashHistoryFile::State::Unreadable:
            if (history.path.empty()) {
                return Failed(json, "There is no flash history to read: " + history.why + ".");
            }
            return Failed(json, "Can't read the flash history: " + history.why + ".");
        case FlashHistoryFile::State::Refused:
            return Failed(json, "Refusing to read the flash history: " + history.why +
                                    ". It is kept only in a regular file of this user's, in a "
                                    "folder no one else may write to.");
        case FlashHistoryFile::State::NotRecorded:
        case FlashHistoryFile::State::Read:
            break;
    }
    // Has to be said before ReadAttempts runs, because the notes on skipped lines print the
    // numbers this message explains.
    if (history.cut) {
        Diagnose("The flash history " + history.path + " is larger than " +
                 std::to_string(FlashHistoryReadLimit / (1024 * 1024)) +
                 " MiB, more than flashes make: only its last lines are read, and the line "
                 "numbers below count from the first of them.");
    }
    const std::vector<FlashAttempt> attempts = ReadAttempts(history.bytes, history.path);

    std::string text;
    if (json) {
        ordered_json list = ordered_json::array();
        // The attempts are held oldest first, so both outputs walk them backwards to put the
        // newest on top.
        for (auto attempt = attempts.rbegin(); attempt != attempts.rend(); ++attempt) {
            list.push_back(AttemptJson(*attempt));
        }
        // Two pairs that each start with a string make nlohmann build an object, not an array. The
        // indent of -1 keeps it on one line. The replace handler matters for the path, which may
        // hold bytes that are not UTF-8: the default handler would throw on them.
        text = ordered_json({{"history", history.path}, {"attempts", list}})
                   .dump(-1, ' ', false, ordered_json::error_handler_t::replace) +
               "\n";
    } else if (attempts.empty()) {
        text = "No flash has been recorded in " + TerminalUtf8Text(history.path) + ".\n";
    } else {
        for (auto attempt = attempts.rbegin(); attempt != attempts.rend(); ++attempt) {
            text += AttemptText(*attempt);
        }
    }
    // A short text can sit in the stdio buffer after fwrite succeeds, so a full disk may show only
    // at the flush; both are checked before 0 is returned.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        Diagnose(std::string("Can't write the history to standard output: ") +
                 std::strerror(errno) + ".");
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/UnfinishedFlash.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "drive/DriveLabel.h"
#include "platform/system/JsonText.h"

namespace {

using nlohmann::json;

// One attempt as its lines tell it.
struct Attempt {
    json start;
    bool writing = false;
    std::optional<json> outcome;
};

template <typename T>
T Field(const json& record, const char* key, T fallback) {
    const auto found = record.find(key);
    if (found == record.end()) {
        return fallback;
    }
    try {
        return found->get<T>();
    } catch (const json::exception&) {
        return fallback;
    }
}

std::vector<Attempt> ReadAttempts(std::string_view history) {
    std::vector<Attempt> attempts;
    std::map<std::string, std::size_t> byId;
    for (std::size_t at = 0; at < history.size();) {
        const std::size_t end = std::min(history.find('\n', at), history.size());
        const json line = json::parse(history.substr(at, end - at), nullptr, false);
        at = end + 1;
        if (!line.is_object() || !line.contains("id") || !line["id"].is_string() ||
            !line.contains("event")) {
            continue;
        }
        const std::string id = line["id"];
        const auto known = byId.find(id);
        if (line["event"] == "start") {
            byId[id] = attempts.size();
            attempts.push_back({line, false, std::nullopt});
        } else if (line["event"] == "writing" && known != byId.end()) {
            attempts[known->second].writing = true;
        } else if (line["event"] == "outcome" && known != byId.end()) {
            attempts[known->second].outcome = line;
        }
    }
    return attempts;
}

bool IsOf(const Attempt& attempt, const DriveOnList& drive, bool drivesAreEmulated) {
    const json place = Field<json>(attempt.start, "drive", json::object());
    return Field<int>(place, "adapter", -1) == drive.adapter &&
           Field<int>(place, "target", -1) == drive.target &&
           Field<int>(place, "lun", -1) == drive.lun &&
           Utf8ToLatin1(Field<std::string>(place, "text", "")) == drive.text &&
           Field<bool>(attempt.start, "emulated", false) == drivesAreEmulated;
}

// Whether the block writes had begun: the writing line, or the outcome's word for it when that
// line could not be written. Records from before either was kept carry no emulated field: they
// cannot tell.
std::optional<bool> WritesBegan(const Attempt& attempt) {
    if (attempt.writing ||
        (attempt.outcome && Field<bool>(*attempt.outcome, "writesBegan", false))) {
        return true;
    }
    if (!attempt.start.contains("emulated")) {
        return std::nullopt;
    }
    return false;
}

bool Finished(const Attempt& attempt) {
    if (!attempt.outcome) {
        return false;
    }
    const std::string result = Field<std::string>(*attempt.outcome, "result", "");
    return result == "flashed" ||
           (!WritesBegan(attempt).value_or(false) && result != "blockFailed");
}

// The path's bytes: kept in hex beside file when they are not UTF-8.
std::string FileBytes(const json& start) {
    const std::optional<std::string> bytes = HexToBytes(Field<std::string>(start, "fileHex", ""));
    return bytes && !bytes->empty() ? *bytes : Field<std::string>(start, "file", "");
}

}  // namespace

std::vector<UnfinishedFlash> UnfinishedFlashes(std::string_view history,
                                               const std::vector<DriveOnList>& drives,
                                               bool drivesAreEmulated) {
    const std::vector<Attempt> attempts = ReadAttempts(history);
    std::vector<UnfinishedFlash> unfinished;
    for (const DriveOnList& drive : drives) {
        for (auto attempt = attempts.rbegin(); attempt != attempts.rend(); ++attempt) {
            if (!IsOf(*attempt, drive, drivesAreEmulated)) {
                continue;
            }
            if (!Finished(*attempt)) {
                // One that failed did so after its block writes had begun.
                const bool mayHoldPart =
                    attempt->outcome.has_value() || WritesBegan(*attempt).value_or(true);
                unfinished.push_back(
                    {DriveLabel(drive.adapter, drive.target, drive.lun, drive.text),
                     FileBytes(attempt->start), mayHoldPart});
            }
            break;
        }
    }
    return unfinished;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/FlashAttempts.h"

#include <algorithm>
#include <map>

#include "platform/system/JsonText.h"

namespace {

using nlohmann::ordered_json;

// A line that failed to parse arrives as a discarded value, which is no object, so it fails here
// before its fields are looked up.
bool IsRecord(const ordered_json& line) {
    return line.is_object() && line.contains("id") && line["id"].is_string() &&
           line.contains("event") && line["event"].is_string();
}

}  // namespace

std::vector<FlashAttempt> ReadFlashAttempts(std::string_view history,
                                            const std::function<void(int line)>& skipped) {
    std::vector<FlashAttempt> attempts;
    std::map<std::string, std::size_t> byId;
    int number = 0;
    for (std::size_t at = 0; at < history.size();) {
        // Without a final newline find gives npos, which min brings down to the history's size; at
        // then passes the end and the loop stops.
        const std::size_t end = std::min(history.find('\n', at), history.size());
        const ordered_json line = ordered_json::parse(history.substr(at, end - at), nullptr, false);
        at = end + 1;
        ++number;
        if (!IsRecord(line)) {
            if (skipped) {
                skipped(number);
            }
            continue;
        }
        const std::string id = line["id"];
        const auto known = byId.find(id);
        if (line["event"] == "start") {
            // A repeated id starts another attempt and takes the id over, so later lines go to the
            // newer one.
            byId[id] = attempts.size();
            attempts.push_back({line, false, std::nullopt});
        } else if (line["event"] == "writing" && known != byId.end()) {
            attempts[known->second].writing = true;
        } else if (line["event"] == "outcome" && known != byId.end()) {
            // A later outcome replaces an earlier one; one with no start before it is dropped
            // without telling skipped.
            attempts[known->second].outcome = line;
        }
    }
    return attempts;
}

std::string AttemptFileBytes(const FlashAttempt& attempt) {
    const std::optional<std::string> bytes =
        HexToBytes(FieldOr<std::string>(attempt.start, "fileHex", ""));
    return bytes && !bytes->empty() ? *bytes : FieldOr<std::string>(attempt.start, "file", "");
}

// Evidence that writes began is weighed before emulated, so a record lacking that field can still
// answer true.
std::optional<bool> AttemptWritesBegan(const FlashAttempt& attempt) {
    if (attempt.writing ||
        (attempt.outcome && FieldOr<bool>(*attempt.outcome, "writesBegan", false))) {
        return true;
    }
    if (!attempt.start.contains("emulated")) {
        return std::nullopt;
    }
    return false;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One flash attempt as the history's lines tell it: its start line, whether its block writes
// were recorded as beginning and, unless the program ended first, its outcome line.
struct FlashAttempt {
    nlohmann::ordered_json start;
    bool writing = false;
    std::optional<nlohmann::ordered_json> outcome;
};

// The attempts in the order they started. A line that is not a record (cut short by a full disk,
// an edit) is passed over, and told to skipped with its number from 1 when one is given.
std::vector<FlashAttempt> ReadFlashAttempts(std::string_view history,
                                            const std::function<void(int line)>& skipped = {});

// A record's field, or fallback when it is missing or of another type.
template <typename T>
T FieldOr(const nlohmann::ordered_json& record, const char* key, T fallback) {
    const auto found = record.find(key);
    if (found == record.end()) {
        return fallback;
    }
    try {
        return found->get<T>();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

// The firmware file's path as its bytes: kept in hex beside file when they are not UTF-8.
std::string AttemptFileBytes(const FlashAttempt& attempt);

// Whether the block writes had begun: the writing line, or the outcome line's word for it when
// the writing line could not be written. Records from before the history kept either carry no
// emulated field either: they cannot tell.
std::optional<bool> AttemptWritesBegan(const FlashAttempt& attempt);

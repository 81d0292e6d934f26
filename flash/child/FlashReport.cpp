// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/FlashReport.h"

#include <charconv>
#include <vector>

namespace {

// Every value's name on the pipe; the compiler says when a new value has none.
std::string_view NameOf(FlashResult result) {
    switch (result) {
        case FlashResult::Flashed:
            return "flashed";
        case FlashResult::NoFirmware:
            return "no-firmware";
        case FlashResult::ChecksumMismatch:
            return "checksum-mismatch";
        case FlashResult::TooLarge:
            return "too-large";
        case FlashResult::NotHeld:
            return "not-held";
        case FlashResult::NotReady:
            return "not-ready";
        case FlashResult::NotCompatible:
            return "not-compatible";
        case FlashResult::BlockFailed:
            return "block-failed";
    }
    return {};
}

std::string_view NameOf(DriveHold hold) {
    switch (hold) {
        case DriveHold::Held:
            return "held";
        case DriveHold::Mounted:
            return "mounted";
        case DriveHold::InUse:
            return "in-use";
        case DriveHold::NoRight:
            return "no-right";
        case DriveHold::Failed:
            return "failed";
    }
    return {};
}

std::string_view NameOf(FlasherRefusal refusal) {
    switch (refusal) {
        case FlasherRefusal::BadImage:
            return "bad-image";
        case FlasherRefusal::NoAspi:
            return "no-aspi";
        case FlasherRefusal::NoDrive:
            return "no-drive";
    }
    return {};
}

// The value of that name. The enumerations number their values from 0 up without gaps.
template <typename T>
std::optional<T> ValueOf(std::string_view text) {
    for (int v = 0;; ++v) {
        const std::string_view name = NameOf(static_cast<T>(v));
        if (name.empty()) {
            return std::nullopt;
        }
        if (name == text) {
            return static_cast<T>(v);
        }
    }
}

// Decimal digits only, as EncodeReport writes them: no sign, no blank, no overflow.
std::optional<std::uint32_t> Number(std::string_view text) {
    std::uint32_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t blank = line.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Every field of FlashOutcome, in this order; a field added there is added here and nowhere else.
std::string EncodeOutcome(const FlashOutcome& outcome) {
    return std::string(NameOf(outcome.result)) + " " + std::to_string(outcome.blocksWritten) + " " +
           std::to_string(outcome.readiness) + " " + std::string(NameOf(outcome.hold));
}

std::optional<FlashOutcome> DecodeOutcome(const std::vector<std::string_view>& fields) {
    if (fields.size() != 4) {
        return std::nullopt;
    }
    const std::optional<FlashResult> result = ValueOf<FlashResult>(fields[0]);
    const std::optional<std::uint32_t> blocksWritten = Number(fields[1]);
    const std::optional<std::uint32_t> readiness = Number(fields[2]);
    const std::optional<DriveHold> hold = ValueOf<DriveHold>(fields[3]);
    if (!result || !blocksWritten || !readiness || !hold) {
        return std::nullopt;
    }
    FlashOutcome outcome;
    outcome.result = *result;
    outcome.blocksWritten = *blocksWritten;
    outcome.readiness = *readiness;
    outcome.hold = *hold;
    return outcome;
}

}  // namespace

std::string EncodeReport(const FlashReport& report) {
    switch (report.kind) {
        case ReportKind::ImageAccepted:
            return "accepted " + std::to_string(report.count) + "\n";
        case ReportKind::WritesBegin:
            return "writing\n";
        case ReportKind::BlockWritten:
            return "block " + std::to_string(report.count) + "\n";
        case ReportKind::Outcome:
            return "outcome " + EncodeOutcome(report.outcome) + "\n";
        case ReportKind::Refused:
            return "refused " + std::string(NameOf(report.refusal)) + "\n";
    }
    return "\n";
}

std::optional<FlashReport> DecodeReport(std::string_view line) {
    std::vector<std::string_view> words = Words(line);
    const std::string_view kind = words.front();
    words.erase(words.begin());
    FlashReport report;
    if (kind == "writing" && words.empty()) {
        report.kind = ReportKind::WritesBegin;
        return report;
    }
    if ((kind == "accepted" || kind == "block") && words.size() == 1) {
        const std::optional<std::uint32_t> count = Number(words[0]);
        if (!count) {
            return std::nullopt;
        }
        report.kind = kind == "accepted" ? ReportKind::ImageAccepted : ReportKind::BlockWritten;
        report.count = *count;
        return report;
    }
    if (kind == "outcome") {
        const std::optional<FlashOutcome> outcome = DecodeOutcome(words);
        if (!outcome) {
            return std::nullopt;
        }
        report.kind = ReportKind::Outcome;
        report.outcome = *outcome;
        return report;
    }
    if (kind == "refused" && words.size() == 1) {
        const std::optional<FlasherRefusal> refusal = ValueOf<FlasherRefusal>(words[0]);
        if (!refusal) {
            return std::nullopt;
        }
        report.kind = ReportKind::Refused;
        report.refusal = *refusal;
        return report;
    }
    return std::nullopt;
}

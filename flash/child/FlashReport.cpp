// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/FlashReport.h"

#include <algorithm>
#include <array>
#include <vector>

#include "flash/child/LineFields.h"

namespace {

// Every value's name on the pipe; the compiler says when a new value has none.
std::string_view NameOf(FlashResult result) {
    return FlashResultName(result);
}

// Each text must be a single word without blanks, because Words cuts the line at every blank, and
// it must differ from the other names of this type, because ValueOf finds a value by its name.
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
    // Reached only by a number outside the enumeration. ValueOf counts upwards until it gets this
    // empty name, so no real value may have an empty one.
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
        case FlasherRefusal::Emulated:
            return "emulated";
        case FlasherRefusal::NotCompatible:
            return "not-compatible";
    }
    return {};
}

// The value of that name. The enumerations number their values from 0 up without gaps.
template <typename T>
std::optional<T> ValueOf(std::string_view text) {
    // Tries the numbers in turn until the name matches. For FlasherRefusal, "no-drive" matches at
    // 2, while an unknown word runs to 5, one past NotCompatible, where NameOf gives an empty name
    // and the search ends.
    for (int v = 0;; ++v) {
        const std::string_view name = NameOf(static_cast<T>(v));
        // Tested before the comparison, so an empty text ends as no value instead of matching the
        // empty name past the last one.
        if (name.empty()) {
            return std::nullopt;
        }
        if (name == text) {
            return static_cast<T>(v);
        }
    }
}

// Cuts at every single blank and keeps empty words, so "block  3" with two blanks gives three
// words and DecodeReport refuses it. The words are views into line and are valid only as long as
// its text is.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // The end itself counts as a start: "writing " is 8 long, the second round starts at 8 and
    // adds an empty word, so a trailing blank is noticed. An empty line gives one empty word.
    while (start <= line.size()) {
        const std::size_t blank = line.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The sense bytes, exactly as many as a request keeps.
std::optional<std::array<std::uint8_t, aspi::SENSE_LEN>> SenseFromHex(std::string_view hex) {
    const std::optional<std::vector<std::uint8_t>> bytes = BytesFromHex(hex);
    std::array<std::uint8_t, aspi::SENSE_LEN> sense{};
    // The size must match before the copy below, which would otherwise run past the array or leave
    // its tail zero.
    if (!bytes || bytes->size() != sense.size()) {
        return std::nullopt;
    }
    std::copy(bytes->begin(), bytes->end(), sense.begin());
    return sense;
}

// Every field of FlashOutcome, in this order; a field added there is added here and nowhere else.
std::string EncodeOutcome(const FlashOutcome& outcome) {
    const DriveAnswer& answer = outcome.answer;
    // One blank between fields, none inside them. std::to_string widens the byte fields to int, so
    // an opcode of 59 is written as the digits 59 and not as a character.
    return std::string(NameOf(outcome.result)) + " " + std::to_string(outcome.blocksWritten) + " " +
           std::to_string(outcome.readiness) + " " + std::string(NameOf(outcome.hold)) + " " +
           (answer.sent ? "1" : "0") + " " + std::to_string(answer.opcode) + " " +
           std::to_string(answer.status) + " " + std::to_string(answer.hostStatus) + " " +
           std::to_string(answer.targetStatus) + " " +
           HexText(answer.sense.data(), answer.sense.size()) + " " +
           std::to_string(answer.timeLimit) + " " + std::to_string(outcome.repeated);
}

// Takes the words after "outcome". Every field is read and checked before the outcome is filled,
// so a line with one bad field gives nothing rather than a partly filled result.
std::optional<FlashOutcome> DecodeOutcome(const std::vector<std::string_view>& fields) {
    // The count and the indexes below follow EncodeOutcome's order: result, blocks written,
    // readiness, hold, sent, opcode, status, host status, target status, sense, time limit,
    // repeated. A new field changes both functions.
    if (fields.size() != 12) {
        return std::nullopt;
    }
    const std::optional<std::uint8_t> sent = DecimalNumber<std::uint8_t>(fields[4]);
    const std::optional<std::uint8_t> opcode = DecimalNumber<std::uint8_t>(fields[5]);
    const std::optional<std::uint8_t> status = DecimalNumber<std::uint8_t>(fields[6]);
    const std::optional<std::uint8_t> hostStatus = DecimalNumber<std::uint8_t>(fields[7]);
    const std::optional<std::uint8_t> targetStatus = DecimalNumber<std::uint8_t>(fields[8]);
    const auto sense = SenseFromHex(fields[9]);
    const auto timeLimit = DecimalNumber<std::uint32_t>(fields[10]);
    const auto repeated = DecimalNumber<std::uint32_t>(fields[11]);
    // The sent field is read as a number, so 2 has to be refused here. The other byte fields are
    // limited by their type: 256 already fails in DecimalNumber.
    if (!sent || *sent > 1 || !opcode || !status || !hostStatus || !targetStatus || !sense ||
        !timeLimit || !repeated) {
        return std::nullopt;
    }
    const std::optional<FlashResult> result = ValueOf<FlashResult>(fields[0]);
    const std::optional<std::uint32_t> blocksWritten = DecimalNumber<std::uint32_t>(fields[1]);
    const std::optional<std::uint32_t> readiness = DecimalNumber<std::uint32_t>(fields[2]);
    const std::optional<DriveHold> hold = ValueOf<DriveHold>(fields[3]);
    if (!result || !blocksWritten || !readiness || !hold) {
        return std::nullopt;
    }
    FlashOutcome outcome;
    outcome.result = *result;
    outcome.blocksWritten = *blocksWritten;
    outcome.readiness = *readiness;
    outcome.hold = *hold;
    outcome.answer.sent = *sent == 1;
    outcome.answer.opcode = *opcode;
    outcome.answer.status = *status;
    outcome.answer.hostStatus = *hostStatus;
    outcome.answer.targetStatus = *targetStatus;
    outcome.answer.sense = *sense;
    outcome.answer.timeLimit = *timeLimit;
    outcome.repeated = *repeated;
    return outcome;
}

}  // namespace

// Writes only the field that belongs to the kind, so a count of 3 with BlockWritten becomes "block
// 3". The other fields are not sent and have their defaults after DecodeReport.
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
    // Only for a kind outside the enumeration. DecodeReport gets an empty line from it and returns
    // nothing.
    return "\n";
}

// The first word picks the kind, and the words after it must fit that kind exactly. The line feed
// must be gone already, or it would stick to the last word and spoil the match.
std::optional<FlashReport> DecodeReport(std::string_view line) {
    std::vector<std::string_view> words = Words(line);
    // Words gives at least one word, so front() has something to return. The view points into line
    // and not into the vector, so it outlives the erase below.
    const std::string_view kind = words.front();
    words.erase(words.begin());
    FlashReport report;
    if (kind == "writing" && words.empty()) {
        report.kind = ReportKind::WritesBegin;
        return report;
    }
    // Both kinds have the same form, a single count of 32 bits; 4294967296 overflows it and the
    // line is refused.
    if ((kind == "accepted" || kind == "block") && words.size() == 1) {
        const std::optional<std::uint32_t> count = DecimalNumber<std::uint32_t>(words[0]);
        if (!count) {
            return std::nullopt;
        }
        report.kind = kind == "accepted" ? ReportKind::ImageAccepted : ReportKind::BlockWritten;
        report.count = *count;
        return report;
    }
    // No word count is tested here because DecodeOutcome does that itself.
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
    // A known kind with the wrong number of words ends here too, just like an unknown kind.
    return std::nullopt;
}

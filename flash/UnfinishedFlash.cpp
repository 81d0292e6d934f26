// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/UnfinishedFlash.h"

#include "drive/DriveLabel.h"
#include "platform/system/FlashAttempts.h"
#include "platform/system/JsonText.h"

namespace {

using nlohmann::ordered_json;

// A missing address field reads as -1, which no unsigned address on the list equals, so an
// incomplete record matches no drive. The recorded text is turned from UTF-8 into Latin-1 first,
// because drive.text holds raw bytes. A record without the emulated field counts as a real
// drive's.
bool IsOf(const FlashAttempt& attempt, const DriveOnList& drive, bool drivesAreEmulated) {
    const ordered_json place =
        FieldOr<ordered_json>(attempt.start, "drive", ordered_json::object());
    return FieldOr<int>(place, "adapter", -1) == drive.adapter &&
           FieldOr<int>(place, "target", -1) == drive.target &&
           FieldOr<int>(place, "lun", -1) == drive.lun &&
           Utf8ToLatin1(FieldOr<std::string>(place, "text", "")) == drive.text &&
           FieldOr<bool>(attempt.start, "emulated", false) == drivesAreEmulated;
}

bool Finished(const FlashAttempt& attempt) {
    if (!attempt.outcome) {
        return false;
    }
    const std::string result = FieldOr<std::string>(*attempt.outcome, "result", "");
    // A failure before the block writes leaves nothing to warn of, so it counts as finished. A
    // record that does not say whether they began is taken as not begun, except that blockFailed
    // itself proves a write was sent.
    return result == "flashed" ||
           (!AttemptWritesBegan(attempt).value_or(false) && result != "blockFailed");
}

}  // namespace

std::vector<UnfinishedFlash> UnfinishedFlashes(std::string_view history,
                                               const std::vector<DriveOnList>& drives,
                                               bool drivesAreEmulated) {
    const std::vector<FlashAttempt> attempts = ReadFlashAttempts(history);
    std::vector<UnfinishedFlash> unfinished;
    for (const DriveOnList& drive : drives) {
        // Walked from the back: the last matching attempt decides and the break drops the older
        // ones, so a blockFailed followed by a flashed reports nothing.
        for (auto attempt = attempts.rbegin(); attempt != attempts.rend(); ++attempt) {
            if (!IsOf(*attempt, drive, drivesAreEmulated)) {
                continue;
            }
            if (!Finished(*attempt)) {
                // One that failed did so after its block writes had begun.
                const bool mayHoldPart =
                    attempt->outcome.has_value() || AttemptWritesBegan(*attempt).value_or(true);
                unfinished.push_back(
                    {DriveLabel(drive.adapter, drive.target, drive.lun, drive.text),
                     AttemptFileBytes(*attempt), mayHoldPart});
            }
            break;
        }
    }
    return unfinished;
}

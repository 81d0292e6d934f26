// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/FlashRecord.h"

#include <filesystem>
#include <system_error>

namespace {

// Turns one flash attempt into an entry of the flash history. StartOf gathers the drive's address,
// its identification text and the image's facts, and the constructor builds the entry from them
// before anything else can be recorded. WritesBegin and Outcome then only pass their step on to
// that entry. driveIndex is used unchecked, so it must be a valid index into the drive arrays.
FlashAttemptStart StartOf(const std::string& program, const std::string& file,
                          const CDriveAccess& drive, std::uint8_t driveIndex,
                          const FirmwareImage& image) {
    FlashAttemptStart start;
    start.program = program;
    start.adapter = drive.driveAdapter[driveIndex];
    start.target = drive.driveTarget[driveIndex];
    start.lun = drive.driveLun[driveIndex];
    start.driveText = drive.driveText[driveIndex];
    start.emulated = drive.DrivesAreEmulated();
    // The history is read from anywhere later: the path as it was given would not say.
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(file, failed);
    // When no absolute path can be formed, the path as given is recorded; the error code keeps
    // that from throwing.
    start.file = failed ? file : absolute.string();
    if (image.headerBytes) {
        start.model = image.ModelText();
        start.version = image.VersionText();
    }
    start.checksum = image.storedChecksum;
    start.blocks = image.blockCount;
    return start;
}

}  // namespace

FlashRecord::FlashRecord(const std::string& program, const std::string& file,
                         const CDriveAccess& drive, std::uint8_t driveIndex,
                         const FirmwareImage& image)
    : entry(StartOf(program, file, drive, driveIndex, image)) {}

void FlashRecord::WritesBegin() {
    entry.WritesBegin();
}

void FlashRecord::Outcome(const FlashOutcome& outcome) {
    // For TooLarge the code is empty, so the name alone tells how the flash ended.
    entry.Outcome({std::string(FlashResultName(outcome.result)), FlashResultCode(outcome.result),
                   outcome.blocksWritten, outcome.repeated});
}

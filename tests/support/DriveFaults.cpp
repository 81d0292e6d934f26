// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/DriveFaults.h"

// Sets the sense alone and leaves turSenseTimes at its default; DriveResetBeforeReadiness starts
// from this drive and adds the limit.
EmulatedDrive DriveWithReadinessSense(const std::vector<int>& sense) {
    EmulatedDrive drive;
    drive.turSense = sense;
    return drive;
}

EmulatedDrive NotReadyDrive() {
    return DriveWithReadinessSense({2, 0x04, 1});
}

EmulatedDrive DriveFailingReadinessWithoutSense() {
    EmulatedDrive drive;
    drive.turFailsWithoutSense = true;
    return drive;
}

EmulatedDrive DriveResetBeforeReadiness() {
    EmulatedDrive drive = DriveWithReadinessSense({6, 0x29, 0});
    // One test takes the unit attention and the next no longer gets it, so a caller that tries
    // again gets past it, unlike with NotReadyDrive.
    drive.turSenseTimes = 1;
    return drive;
}

EmulatedDrive IncompatibleDrive() {
    EmulatedDrive drive;
    drive.compatible = false;
    return drive;
}

EmulatedDrive DriveHoldRefused(const std::string& reason) {
    EmulatedDrive drive;
    // The reason is passed on as it stands, with no check here that it is one of the known words.
    drive.holdRefused = reason;
    return drive;
}

EmulatedDrive DriveHeldByAnotherProgram() {
    EmulatedDrive drive;
    drive.busy = true;
    return drive;
}

EmulatedDrive DriveFailingBlock(int block) {
    EmulatedDrive drive;
    drive.failBlock = block;
    return drive;
}

EmulatedDrive DriveWithBlockFault(const std::string& kind, int block, int times) {
    EmulatedDrive drive;
    // WriteEmulatedDrive copies this object unchanged into the device's configuration under
    // blockFault, so the key names here must be those the emulator's parser reads.
    drive.blockFault = nlohmann::json{{"kind", kind}, {"block", block}, {"times", times}};
    return drive;
}

EmulatedDrive SlowDrive(int ms) {
    EmulatedDrive drive;
    drive.pendingMs = ms;
    return drive;
}

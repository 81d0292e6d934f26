/*
 * Turns the description of a single drive into an emulator configuration on disk.
 * WriteEmulatedDrive builds the JSON and adds the sense, failing block and delay only when their
 * optionals are set. UseEmulatedDrive calls it first and then names the written file in the
 * environment, so it must run before the emulator library looks there.
 */
#include "tests/support/EmulatedDrive.h"

#include <cstdlib>

EmulatedDriveFiles WriteEmulatedDrive(const TempDir& folder, const EmulatedDrive& drive) {
    const std::string flashFile = folder.File("flashed.bin");
    nlohmann::json device = {{"target", 0},           {"lun", 0},
                             {"vendor", "BENQ"},      {"product", drive.product},
                             {"revision", "BSRB"},    {"compatible", drive.compatible},
                             {"flashFile", flashFile}};
    if (drive.turSense) {
        device["turSense"] = *drive.turSense;
    }
    if (drive.failBlock) {
        device["failBlock"] = *drive.failBlock;
    }
    if (drive.pendingMs) {
        device["pendingMs"] = *drive.pendingMs;
    }
    return {WriteEmulatorConfig(folder, {{"adapters", {{{"devices", {device}}}}}}), flashFile};
}

EmulatedDriveFiles UseEmulatedDrive(const TempDir& folder, const EmulatedDrive& drive) {
    EmulatedDriveFiles files = WriteEmulatedDrive(folder, drive);
    ::setenv("MORVELLAN_EMULATOR", files.config.c_str(), 1);
    return files;
}

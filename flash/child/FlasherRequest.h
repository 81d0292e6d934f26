// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive/DriveIdentity.h"
#include "firmware/FirmwareImage.h"

// A drive as the window's list names it; the flasher scans and finds it again by this.
struct DriveAddress {
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
};

// What the window hands the flasher on its command line. The image itself comes as a sealed
// memory file on imageFd: the bytes the window verified, never the file again. The image and the
// report pipe come on standard input and output, the only descriptors besides standard error
// that pkexec leaves open for the program it runs.
struct FlasherRequest {
    DriveAddress drive;
    // The drive the window's last warning named; the flasher writes to no other.
    DriveIdentity identity;
    ImageChecksum storedChecksum = 0;
    bool disableDriveChecking = false;
    // The window could not send the drive list's identification probes (this session may not
    // send vendor commands): the flasher sends them before the flash. Never with
    // disableDriveChecking, which sends no probe at all.
    bool identifyDrive = false;
    // For the flash history: the firmware file's path and its container header (model, version).
    std::string file;
    std::vector<std::uint8_t> header;
    int imageFd = -1;
    int reportFd = -1;
};

std::vector<std::string> FlasherArguments(const FlasherRequest& request);
// The request the arguments (without the program's name) make, or nothing when they are not
// exactly what FlasherArguments writes: every field of the size it can have (a whole header,
// a drive text and device texts no longer than a drive and the ASPI library give), the two
// descriptors standard input and standard output, one each; never standard error.
std::optional<FlasherRequest> ParseFlasherArguments(const std::vector<std::string>& args);

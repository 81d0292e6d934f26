// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EmulatedDrives.h"

#include <algorithm>
#include <cstdlib>

// Keeps the other keys of more, but target and lun replace any it already had: a device made by
// Drive, which is at LUN 0, can be moved to another LUN this way.
nlohmann::json Device(int target, int lun, nlohmann::json more) {
    more["target"] = target;
    more["lun"] = lun;
    return more;
}

nlohmann::json Drive(int target, const std::string& vendor, const std::string& product,
                     const std::string& revision, bool compatible) {
    return {{"target", target},     {"lun", 0},
            {"vendor", vendor},     {"product", product},
            {"revision", revision}, {"compatible", compatible}};
}

// folder is used while files is being initialised, so the class must declare it first. The
// variable belongs to the whole process: with two of these objects alive, the later one's
// configuration is the one named.
EmulatedDrives::EmulatedDrives(nlohmann::json adapters)
    : files(WriteEmulatorConfig(folder, {{"adapters", std::move(adapters)}})) {
    ::setenv("MORVELLAN_EMULATOR", files.config.c_str(), 1);
}

// Runs before the members are destroyed, so the variable is gone before files and folder are. It
// is removed, not put back to a value it had before the constructor.
EmulatedDrives::~EmulatedDrives() {
    ::unsetenv("MORVELLAN_EMULATOR");
}

std::vector<nlohmann::json> EmulatedDrives::Transcript() const {
    return ReadTranscript(files.transcript);
}

std::vector<std::string> EmulatedDrives::Probes() const {
    std::vector<std::string> probes;
    for (const nlohmann::json& request : Transcript()) {
        if (request.value("request", "") != "exec") {
            continue;
        }
        const std::string cdb = request.value("cdb", "");
        // The match is on lower-case hex text, two digits a byte: a CDB starting FD F1 sent to
        // target 2 is listed as "2:fdf1". The list keeps the transcript's order and any repeats.
        if (cdb.starts_with("fdf1") || cdb.starts_with("fdf2")) {
            probes.push_back(std::to_string(request.value("target", -1)) + ":" + cdb.substr(0, 4));
        }
    }
    return probes;
}

EmulatedDriveFiles WriteEmulatedDrive(const TempDir& folder, const EmulatedDrive& drive) {
    const std::string flashFile = folder.File("flashed.bin");
    nlohmann::json device = {{"target", 0},           {"lun", 0},
                             {"vendor", "BENQ"},      {"product", drive.product},
                             {"revision", "BSRB"},    {"compatible", drive.compatible},
                             {"flashFile", flashFile}};
    if (drive.turSense) {
        device["turSense"] = *drive.turSense;
    }
    if (drive.turSenseTimes) {
        device["turSenseTimes"] = *drive.turSenseTimes;
    }
    if (drive.blockFault) {
        device["blockFault"] = *drive.blockFault;
    }
    if (drive.holdRefused) {
        device["holdRefused"] = *drive.holdRefused;
    }
    if (drive.failBlock) {
        device["failBlock"] = *drive.failBlock;
    }
    // The two flags are written only when true, so the configuration of a drive without these
    // faults does not mention them.
    if (drive.turFailsWithoutSense) {
        device["turFailsWithoutSense"] = true;
    }
    if (drive.busy) {
        device["busy"] = true;
    }
    if (drive.pendingMs) {
        device["pendingMs"] = *drive.pendingMs;
    }
    // The braces count: they make adapters an array of one object, whose devices is an array
    // holding this device alone.
    return {WriteEmulatorConfig(folder, {{"adapters", {{{"devices", {device}}}}}}), flashFile};
}

// Nothing here unsets the variable again, unlike the destructor of EmulatedDrives; it stays set
// after the returned files are dropped.
EmulatedDriveFiles UseEmulatedDrive(const TempDir& folder, const EmulatedDrive& drive) {
    EmulatedDriveFiles files = WriteEmulatedDrive(folder, drive);
    ::setenv("MORVELLAN_EMULATOR", files.config.c_str(), 1);
    return files;
}

namespace {

std::string Address(const nlohmann::json& request) {
    return std::to_string(request.at("ha").get<int>()) + ":" +
           std::to_string(request.at("target").get<int>()) + ":" +
           std::to_string(request.at("lun").get<int>());
}

}  // namespace

// The kind, flags and address fields a line needs must be there, or at() throws; a missing cdb or
// buflen reads as empty or 0. A device type request gives, for example, "get_dev_type 0:1:0
// flags=0".
std::string RequestSummary(const nlohmann::json& request) {
    const std::string kind = request.at("request");
    const std::string flags = " flags=" + std::to_string(request.at("flags").get<int>());
    if (kind == "ha_inquiry") {
        return kind + " " + std::to_string(request.at("ha").get<int>()) + flags;
    }
    if (kind == "get_dev_type") {
        return kind + " " + Address(request) + flags;
    }
    return kind + " " + Address(request) + flags + " cdb=" + request.value("cdb", "") +
           " buflen=" + std::to_string(request.value("buflen", 0U));
}

std::vector<nlohmann::json> TranscriptReader::NewLines() {
    std::vector<nlohmann::json> lines = ReadTranscript(path);
    // The whole transcript is read again on each call and the lines already returned are dropped:
    // with 3 seen and 5 in the file, 2 are returned and linesSeen becomes 5. The min keeps the
    // erase within the list if the file now has fewer lines than were seen.
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(linesSeen, lines.size())));
    linesSeen += lines.size();
    return lines;
}

// Moves the same linesSeen on as NewLines does, so a line returned by one is not returned by the
// other.
std::vector<std::string> TranscriptReader::NewRequests() {
    std::vector<std::string> summaries;
    for (const nlohmann::json& line : NewLines()) {
        summaries.push_back(RequestSummary(line));
    }
    return summaries;
}

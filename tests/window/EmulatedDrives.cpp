/*
 * Publishes an emulator configuration through an environment variable for the lifetime of an
 * object, and reads the transcript back, whole or cut down to the vendor probes.
 */
#include "tests/window/EmulatedDrives.h"

#include <cstdlib>

EmulatedDrives::EmulatedDrives(nlohmann::json adapters)
    : files(WriteEmulatorConfig(folder, {{"adapters", std::move(adapters)}})) {
    ::setenv("MORVELLAN_EMULATOR", files.config.c_str(), 1);
}

// Removes the variable without restoring an earlier value, so the objects must not overlap.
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
        // The transcript holds the CDB as lower-case hex, so four characters are its first two
        // bytes.
        if (cdb.starts_with("fdf1") || cdb.starts_with("fdf2")) {
            probes.push_back(std::to_string(request.value("target", -1)) + ":" + cdb.substr(0, 4));
        }
    }
    return probes;
}

nlohmann::json Drive(int target, const std::string& vendor, const std::string& product,
                     const std::string& revision, bool compatible) {
    return {{"target", target},     {"lun", 0},
            {"vendor", vendor},     {"product", product},
            {"revision", revision}, {"compatible", compatible}};
}

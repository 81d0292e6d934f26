/*
 * Describes a single emulated drive as JSON, points the environment at that file, and reads back
 * the requests logged as JSON lines. The variable has to be set before the program under test
 * opens the emulator library.
 */
#include "EmulatedDrive.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

EmulatorFiles UseEmulatedDrive(const std::string& folder, const EmulatedDrive& drive) {
    EmulatorFiles files{folder + "/emulator.json", folder + "/transcript.jsonl",
                        folder + "/flashed.bin"};
    nlohmann::json device = {{"target", 0},
                             {"lun", 0},
                             {"vendor", "BENQ"},
                             {"product", "DVD DD DW1640"},
                             {"revision", "BSRB"},
                             {"compatible", drive.compatible},
                             {"flashFile", files.flashFile}};
    // An unset option leaves its key out of the configuration altogether, instead of writing null.
    if (drive.turSense) {
        device["turSense"] = *drive.turSense;
    }
    if (drive.failBlock) {
        device["failBlock"] = *drive.failBlock;
    }
    const nlohmann::json config = {{"adapters", {{{"devices", {device}}}}},
                                   {"transcript", files.transcript}};
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // variable names it.
    std::ofstream(files.config) << config.dump(2);
    ::setenv("MORVELLAN_EMULATOR", files.config.c_str(), 1);
    return files;
}

// A file that can't be opened gives an empty list; a malformed line throws from parse.
std::vector<nlohmann::json> ReadTranscript(const std::string& path) {
    std::vector<nlohmann::json> requests;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            requests.push_back(nlohmann::json::parse(line));
        }
    }
    return requests;
}

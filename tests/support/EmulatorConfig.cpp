#include "tests/support/EmulatorConfig.h"

#include "tests/support/Files.h"

EmulatorFiles WriteEmulatorConfig(const TempDir& dir, nlohmann::json config) {
    EmulatorFiles files{dir.File("emulator.json"), dir.File("transcript.jsonl")};
    config["transcript"] = files.transcript;
    WriteFile(files.config, config.dump(2));
    return files;
}

std::vector<nlohmann::json> ReadTranscript(const std::string& path) {
    std::vector<nlohmann::json> requests;
    for (const std::string& line : ReadLines(path)) {
        requests.push_back(nlohmann::json::parse(line));
    }
    return requests;
}

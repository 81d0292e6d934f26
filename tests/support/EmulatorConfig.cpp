// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EmulatorConfig.h"

#include "tests/support/Files.h"
#include "tests/support/Hex.h"

EmulatorFiles WriteEmulatorConfig(const TempDir& dir, nlohmann::json config) {
    EmulatorFiles files{dir.File("emulator.json"), dir.File("transcript.jsonl")};
    config["transcript"] = files.transcript;
    WriteFile(files.config, config.dump(2));
    return files;
}

std::string InquiryHex(std::string_view text) {
    return HexOf(std::string("\x05\x80\x00\x02\x1f\x00\x00\x00", 8) + std::string(text));
}

std::vector<nlohmann::json> ReadTranscript(const std::string& path) {
    // A test that watches a running program may read while a line is being written; only whole
    // lines are requests yet.
    const std::string text = ReadFile(path);
    std::vector<nlohmann::json> requests;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        requests.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    }
    return requests;
}

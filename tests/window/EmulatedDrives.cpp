#include "tests/window/EmulatedDrives.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

EmulatedDrives::EmulatedDrives(nlohmann::json adapters) {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvellan-window-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    folder = pattern;
    const nlohmann::json config = {{"adapters", std::move(adapters)},
                                   {"transcript", folder + "/transcript.jsonl"}};
    std::ofstream(folder + "/emulator.json") << config.dump(2);
    ::setenv("MORVELLAN_EMULATOR", (folder + "/emulator.json").c_str(), 1);
}

EmulatedDrives::~EmulatedDrives() {
    ::unsetenv("MORVELLAN_EMULATOR");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::vector<nlohmann::json> EmulatedDrives::Transcript() const {
    std::vector<nlohmann::json> requests;
    std::ifstream in(folder + "/transcript.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            requests.push_back(nlohmann::json::parse(line));
        }
    }
    return requests;
}

std::vector<std::string> EmulatedDrives::Probes() const {
    std::vector<std::string> probes;
    for (const nlohmann::json& request : Transcript()) {
        if (request.value("request", "") != "exec") {
            continue;
        }
        const std::string cdb = request.value("cdb", "");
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

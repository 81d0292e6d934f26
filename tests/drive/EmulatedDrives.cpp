#include "tests/drive/EmulatedDrives.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/drive/ChildProcess.h"
#include "tests/drive/TempDir.h"

namespace {

std::string Address(const nlohmann::json& line) {
    return std::to_string(line.at("ha").get<int>()) + ":" +
           std::to_string(line.at("target").get<int>()) + ":" +
           std::to_string(line.at("lun").get<int>());
}

std::string Summary(const nlohmann::json& line) {
    const std::string request = line.at("request");
    const std::string flags = " flags=" + std::to_string(line.at("flags").get<int>());
    if (request == "ha_inquiry") {
        return request + " " + std::to_string(line.at("ha").get<int>()) + flags;
    }
    if (request == "get_dev_type") {
        return request + " " + Address(line) + flags;
    }
    return request + " " + Address(line) + flags + " cdb=" + line.value("cdb", "") +
           " buflen=" + std::to_string(line.value("buflen", 0U));
}

// Where the library that LoadAspi opened came from: the tests must run on the emulator, not on
// whatever else LD_LIBRARY_PATH might offer.
std::string LoadedAspiLibrary() {
    void* handle = ::dlopen("libwnaspi32.so", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return "";
    }
    link_map* map = nullptr;
    std::string path;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
        path = map->l_name;
    }
    ::dlclose(handle);
    return path;
}

}  // namespace

std::vector<nlohmann::json> EmulatorRun::NewTranscriptLines() {
    std::istringstream text(ReadTextFile(transcriptPath));
    std::vector<nlohmann::json> lines;
    std::string line;
    for (std::size_t number = 0; std::getline(text, line); ++number) {
        if (number >= linesSeen) {
            lines.push_back(nlohmann::json::parse(line));
        }
    }
    linesSeen += lines.size();
    return lines;
}

std::vector<std::string> EmulatorRun::NewRequests() {
    std::vector<std::string> summaries;
    for (const nlohmann::json& line : NewTranscriptLines()) {
        summaries.push_back(Summary(line));
    }
    return summaries;
}

void OnEmulatedDrives(nlohmann::json config, const std::function<void(EmulatorRun&)>& checks) {
    TempDir dir;
    config["transcript"] = dir.File("transcript.jsonl");
    WriteTextFile(dir.File("emulator.json"), config.dump(2));

    const ChildResult child = RunChecksInChild([&] {
        ::setenv("MORVELLAN_EMULATOR", dir.File("emulator.json").c_str(), 1);
        EmulatorRun run(dir.File("transcript.jsonl"));
        ASSERT_TRUE(run.drive.LoadAspi()) << testing::PrintToString(run.messages.shown);
        const std::filesystem::path library = LoadedAspiLibrary();
        ASSERT_EQ(std::filesystem::weakly_canonical(library.parent_path()),
                  std::filesystem::weakly_canonical(MORVELLAN_EMULATOR_DIR))
            << library << ": LD_LIBRARY_PATH chose another ASPI library than the emulator";
        ASSERT_TRUE(run.messages.shown.empty());
        checks(run);
    });
    EXPECT_TRUE(child.Succeeded()) << child.Describe();
}

nlohmann::json Device(int target, int lun, nlohmann::json more) {
    more["target"] = target;
    more["lun"] = lun;
    return more;
}

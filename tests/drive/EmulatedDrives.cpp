/*
 * Runs checks against emulated drives in a child process and turns the emulator's JSON transcript
 * into lines a test can compare. OnEmulatedDrives writes the configuration, forks, loads the ASPI
 * library and confirms its folder before the checks start. NewRequests is built on
 * NewTranscriptLines, and both advance linesSeen, so a request returned by one is not returned by
 * the other.
 */
#include "tests/drive/EmulatedDrives.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/drive/ChildProcess.h"
#include "tests/support/EmulatorConfig.h"
#include "tests/support/TempDir.h"

namespace {

std::string Address(const nlohmann::json& line) {
    return std::to_string(line.at("ha").get<int>()) + ":" +
           std::to_string(line.at("target").get<int>()) + ":" +
           std::to_string(line.at("lun").get<int>());
}

std::string Summary(const nlohmann::json& line) {
    const std::string request = line.at("request");
    const std::string flags = " flags=" + std::to_string(line.at("flags").get<int>());
    // Handled before Address is called, because at() throws on a missing key and an adapter
    // inquiry has no target or lun to read.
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
    // RTLD_NOLOAD returns a handle only if the library is already open, so this lookup cannot load
    // one itself. The handle counts as a reference and has to be closed.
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
    std::vector<nlohmann::json> lines = ReadTranscript(transcriptPath);
    // The whole transcript is read each time. With linesSeen at 3 and five lines in the file,
    // three are dropped and two returned; the addition below then makes it 5.
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(linesSeen, lines.size())));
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
    const EmulatorFiles files = WriteEmulatorConfig(dir, std::move(config));

    const ChildResult child = RunChecksInChild([&] {
        ::setenv("MORVELLAN_EMULATOR", files.config.c_str(), 1);
        EmulatorRun run(files.transcript);
        ASSERT_TRUE(run.drive.LoadAspi()) << testing::PrintToString(run.messages.shown);
        const std::filesystem::path library = LoadedAspiLibrary();
        ASSERT_EQ(std::filesystem::weakly_canonical(library.parent_path()),
                  std::filesystem::weakly_canonical(MORVELLAN_EMULATOR_DIR))
            << library << ": LD_LIBRARY_PATH chose another ASPI library than the emulator";
        ASSERT_TRUE(run.messages.shown.empty());
        checks(run);
    });
    // Failures inside the child are unknown to the parent's GoogleTest, so its exit status is
    // turned into a failure here.
    EXPECT_TRUE(child.Succeeded()) << child.Describe();
}

nlohmann::json Device(int target, int lun, nlohmann::json more) {
    // Set last, so target and lun replace entries of the same name in more.
    more["target"] = target;
    more["lun"] = lun;
    return more;
}

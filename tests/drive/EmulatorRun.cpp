// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/drive/EmulatorRun.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>

#include "tests/drive/ChildProcess.h"
#include "tests/support/EmulatorConfig.h"
#include "tests/support/TempDir.h"

namespace {

// Where the library that LoadAspi opened came from: the tests must run on the emulator, not on
// whatever else LD_LIBRARY_PATH might offer.
std::string LoadedAspiLibrary() {
    // Asks only for a library that is already open, so an empty result means LoadAspi opened none
    // under this name.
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

// An ASSERT that fails in the lambda ends the lambda alone: checks is skipped and the child exits
// with 1. The environment variable is set in the child, so the next test starts without it.
void OnEmulatedDrives(nlohmann::json config, const std::function<void(EmulatorRun&)>& checks) {
    TempDir dir;
    const EmulatorFiles files = WriteEmulatorConfig(dir, std::move(config));

    const ChildResult child = RunChecksInChild([&] {
        ::setenv("MORVELLAN_EMULATOR", files.config.c_str(), 1);
        EmulatorRun run(files.transcript);
        ASSERT_TRUE(run.drive.LoadAspi()) << testing::PrintToString(run.messages.shown);
        const std::filesystem::path library = LoadedAspiLibrary();
        // Both paths are made canonical first, so symbolic links or dots in LD_LIBRARY_PATH do not
        // cause a false mismatch.
        ASSERT_EQ(std::filesystem::weakly_canonical(library.parent_path()),
                  std::filesystem::weakly_canonical(MORVELLAN_EMULATOR_DIR))
            << library << ": LD_LIBRARY_PATH chose another ASPI library than the emulator";
        ASSERT_TRUE(run.messages.shown.empty());
        checks(run);
    });
    // Carries the child's failures into this process, with its printed output as the explanation.
    EXPECT_TRUE(child.Succeeded()) << child.Describe();
}

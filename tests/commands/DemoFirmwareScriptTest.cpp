#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

struct ScriptRun {
    int status = -1;
    std::string output;
};

ScriptRun MakeDemoFirmware(const std::string& folder) {
    const std::string command = std::string(MORVELLAN_DEMO_FIRMWARE) + " '" + folder + "' 2>&1";
    ScriptRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
        run.output += chunk.data();
    }
    const int waited = ::pclose(pipe);
    run.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    return run;
}

// A folder that cannot be written is told in a sentence that names it and the cause, not in a
// Python traceback, and scripts/run stops on the failure.
TEST(DemoFirmwareScript, UnwritableFolderIsToldPlainly) {
    TempDir folder;
    const std::string file = folder.File("a-file");
    WriteFile(file, {1});
    const struct {
        std::string folder;
        std::string cause;
    } cases[] = {{file, "it is not a folder"}, {file + "/demo", "Not a directory"}};
    for (const auto& c : cases) {
        const ScriptRun run = MakeDemoFirmware(c.folder);
        EXPECT_EQ(run.status, 1) << c.folder;
        EXPECT_EQ(run.output.find("Traceback"), std::string::npos) << run.output;
        EXPECT_NE(
            run.output.find("Can't write the demo firmware into " + c.folder + ": " + c.cause),
            std::string::npos)
            << run.output;
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Files.h"
#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace {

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
        const ProgramRun run = RunProgram(MORVELLAN_DEMO_FIRMWARE, {c.folder});
        const std::string output = run.out + run.err;
        EXPECT_EQ(run.exitCode, 1) << c.folder;
        EXPECT_EQ(output.find("Traceback"), std::string::npos) << output;
        EXPECT_NE(output.find("Can't write the demo firmware into " + c.folder + ": " + c.cause),
                  std::string::npos)
            << output;
    }
}

}  // namespace

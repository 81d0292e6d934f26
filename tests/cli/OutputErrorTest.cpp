// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/FirmwareFiles.h"
#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace {

// Runs morvellan-cli with its standard output on the device given.
ProgramRun RunWithOutputOn(const std::vector<std::string>& args, const std::string& device) {
    ProgramOptions options;
    options.outputTo = device;
    return RunProgram(MORVELLAN_CLI, args, options);
}

// A report that could not be written must not end with the status of one that was: a script
// would take a loaded file or a listed drive table for granted and read nothing.
TEST(CliOutput, AReportThatCannotBeWrittenFailsAndSaysWhy) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    TempDir dir;
    const fwtest::Bytes image(16384, 0xFF);
    const std::string firmware =
        dir.Write("good.cvt", fwtest::Cvt(fwtest::Header("M", "V"), image));
    const std::vector<std::string> runs[] = {{"info", firmware},
                                             {"info", "--json", firmware},
                                             {"list", "--no-probe"},
                                             {"list", "--json", "--no-probe"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(testing::PrintToString(args));
        // Succeeds where its output can be written; on /dev/full every write fails for want of
        // space.
        const ProgramRun written = RunWithOutputOn(args, "/dev/null");
        ASSERT_EQ(written.exitCode, 0) << written.err;
        const ProgramRun full = RunWithOutputOn(args, "/dev/full");
        EXPECT_EQ(full.exitCode, 1);
        // After the emulated drives' own line, for the list.
        EXPECT_TRUE(full.err.ends_with(
            "morvellan-cli: Can't write the report to standard output: No space left on "
            "device.\n"))
            << full.err;
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's own command line: what it answers without opening a window.

#include <gtest/gtest.h>

#include "MorvellanVersion.h"
#include "tests/support/Program.h"

namespace {

ProgramRun RunWindowProgram(const std::vector<std::string>& args) {
    ProgramOptions options;
    // Without a display the window could not open: an answer proves it did not try.
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"QT_QPA_PLATFORM", std::nullopt}};
    return RunProgram(MORVELLAN_WINDOW, args, options);
}

TEST(WindowProgram, HelpPrintsTheSwitchesAndExitsWithoutAWindow) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"/showAllDrives", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProgramRun run = RunWindowProgram(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (const char* named :
             {"/noInitialWarningMessage", "/showAllDrives", "/disableDriveChecking", "--version"}) {
            EXPECT_NE(run.out.find(named), std::string::npos) << named << " in\n" << run.out;
        }
    }
}

TEST(WindowProgram, VersionIsTheProjectsVersion) {
    const ProgramRun run = RunWindowProgram({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("morvellan ") + MORVELLAN_VERSION + "\n");
}

// An option the window does not know is a mistake, told before any window is tried.
TEST(WindowProgram, UnknownOptionsAreAUsageError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"/showAllDrives", "-x", "fw.cvt"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProgramRun run = RunWindowProgram(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "morvellan: unknown option '" + args[args.size() == 1 ? 0 : 1] +
                               "' (morvellan --help shows the usage)\n");
    }
}

// Anything else still needs the window: without a display it says so and fails.
TEST(WindowProgram, OtherArgumentsStillNeedADisplay) {
    const ProgramRun run = RunWindowProgram({"/showAllDrives"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "CliRun.h"
#include "MorvellanVersion.h"

namespace {

// One command line with the exit status it must end with: 0 where help was asked for, 2 for a
// mistake. The label names the case in test names and failures.
struct UsageCase {
    std::string label;
    std::vector<std::string> args;
    int exitCode;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UsageCase; without it a failure would print the struct's raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.label;
}

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ExitStatusTellsHelpFromMistakes) {
    const UsageCase& c = GetParam();
    ProgramRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // The expected status also picks the stream to check: help belongs on standard output, a
    // mistake on standard error.
    if (c.exitCode == 0) {
        EXPECT_NE(run.out.find("info"), std::string::npos) << run.out;
    } else {
        // A mistake is explained on standard error in the program's name, with where to read
        // the usage, and nothing is reported on standard output.
        EXPECT_TRUE(run.err.starts_with("morvellan-cli: ")) << run.err;
        EXPECT_NE(run.err.find("morvellan-cli --help"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The last argument turns each label into the end of a test's name, so labels must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Usage,
    testing::Values(UsageCase{"only_an_option", {"-v"}, 2},
                    UsageCase{"unknown_subcommand", {"frobnicate", "x.cvt"}, 2},
                    UsageCase{"info_without_file", {"info"}, 2},
                    UsageCase{"info_with_two_files", {"info", "a.cvt", "b.cvt"}, 2},
                    UsageCase{"info_unknown_option", {"info", "--bogus", "a.cvt"}, 2},
                    UsageCase{"list_unknown_option", {"list", "--all"}, 2},
                    UsageCase{"list_with_argument", {"list", "extra"}, 2},
                    UsageCase{"help", {"--help"}, 0},
                    UsageCase{"info_help", {"info", "--help"}, 0}),
    [](const auto& info) { return info.param.label; });

// A lone -v also ends with 2, so the status can't tell the two mistakes apart; the whole message
// is compared, and a new command changes it.
TEST(UnknownCommand, IsNamedNotTakenForAMissingOne) {
    ProgramRun run = RunCli({"-v", "frobnicate", "x.cvt"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "morvellan-cli: unknown command 'frobnicate': the commands are info, list, flash and "
              "history (morvellan-cli --help shows the usage)\n");
}

// Run bare, as sg3_utils' tools and git are, it shows its usage as a mistake: on standard
// error, with the usage-error status.
TEST(Usage, RunBareShowsTheUsageOnStandardError) {
    ProgramRun run = RunCli({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // Compared with what --help prints, not with a copy, so the usage can be reworded freely.
    EXPECT_EQ(run.err, RunCli({"--help"}).out);
    // Two empty outputs would pass as equal above.
    EXPECT_NE(run.err.find("Usage: morvellan-cli"), std::string::npos) << run.err;
}

TEST(Version, IsTheProjectsVersion) {
    for (const char* option : {"--version", "-V"}) {
        ProgramRun run = RunCli({option});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, std::string("morvellan-cli ") + MORVELLAN_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }

    const std::string help = RunCli({"--help"}).out;
    // Lower-case -v is --verbose; the version's short form is -V.
    for (const char* option : {"--version", "-v,--verbose"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option << " in\n" << help;
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the switches on the command line and what they do to the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FirmwareApp.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/testing/FakePlatform.h"
#include "tests/support/EmulatedDrives.h"
#include "ui/resources/Resource.h"

using framework::testing::FakeDialogWindow;
using framework::testing::FakePlatform;
using nlohmann::json;

struct OptionCase {
    const char* commandLine;
    const char* option;
    bool found;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << '"' << c.commandLine << '"';
}

class FindOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(FindOption, MatchesTheExactTextAnywhereButAtTheStart) {
    const OptionCase& c = GetParam();
    EXPECT_EQ(CFirmwareApp::FindOption(c.commandLine, c.option), c.found)
        << '"' << c.commandLine << "\" with " << c.option;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, FindOption,
    ::testing::Values(
        OptionCase{"/usr/bin/morvellan", "/showAllDrives", false},
        OptionCase{"/usr/bin/morvellan /showAllDrives", "/showAllDrives", true},
        OptionCase{"/usr/bin/morvellan /showAllDrives", "/disableDriveChecking", false},
        OptionCase{"/usr/bin/morvellan /SHOWALLDRIVES", "/showAllDrives", false},
        OptionCase{"/usr/bin/morvellan /showalldrives", "/showAllDrives", false},
        OptionCase{"/usr/bin/morvellan -showAllDrives", "/showAllDrives", false},
        OptionCase{"/usr/bin/morvellan /showAllDrivesPlease", "/showAllDrives", true},
        OptionCase{"/usr/bin/morvellan x/showAllDrives", "/showAllDrives", true},
        OptionCase{"/usr/bin/morvellan /showAllDrives /showAllDrives", "/showAllDrives", true},
        // The first occurrence decides, even when a later one follows.
        OptionCase{"/showAllDrives", "/showAllDrives", false},
        OptionCase{"/showAllDrives/morvellan /showAllDrives", "/showAllDrives", false},
        OptionCase{"/opt/showAllDrives/morvellan", "/showAllDrives", true},
        OptionCase{"/opt/noInitialWarningMessage/bin/morvellan", "/noInitialWarningMessage", true},
        OptionCase{"", "/showAllDrives", false}),
    [](const auto& info) { return "Line" + std::to_string(info.index); });

TEST(CommandLine, IsTheProgramPathAndArgumentsJoinedBySingleBlanks) {
    const char* argv[] = {"/usr/bin/morvellan", "/showAllDrives", "two words", ""};
    EXPECT_EQ(framework::CommandLineFromArgv(4, argv),
              "/usr/bin/morvellan /showAllDrives two words ");
    EXPECT_EQ(framework::CommandLineFromArgv(1, argv), "/usr/bin/morvellan");
}

struct StartCase {
    const char* commandLine;
    bool warningShown;
    std::vector<std::intptr_t> listed;
    std::size_t probesSent;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << '"' << c.commandLine << '"';
}

class InitInstance : public ::testing::TestWithParam<StartCase> {};

TEST_P(InitInstance, SetsTheWindowFlagsFromTheSwitchesAndReturnsFalse) {
    const StartCase& c = GetParam();
    // A BenQ writer and another make's.
    EmulatedDrives drives(
        json::array({{{"devices",
                       {Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true),
                        Drive(1, "HL-DT-ST", "DVDRAM GSA-4167B", "DL11", false)}}}}));
    FakePlatform platform;
    if (c.warningShown) {
        platform.messageBoxAnswers.push_back(framework::IDYES);
    }
    CFirmwareApp app;
    app.SetPlatform(platform);
    framework::SetCommandLine(c.commandLine);
    bool mainWindowSet = false;
    platform.userActions.push_back(
        [&](FakeDialogWindow&) { mainWindowSet = app.m_pMainWnd != nullptr; });

    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(platform.modalRuns, std::vector<int>{IDD_FIRMWARE_DIALOG});
    EXPECT_TRUE(mainWindowSet);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(platform.boxes.size(), c.warningShown ? 1U : 0U);
    EXPECT_EQ(platform.Window().Control(IDC_DRIVE_LIST).itemData, c.listed);
    EXPECT_EQ(drives.Probes().size(), c.probesSent);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, InitInstance,
    ::testing::Values(
        StartCase{"/usr/bin/morvellan", true, {0}, 3},
        StartCase{"/usr/bin/morvellan /noInitialWarningMessage", false, {0}, 3},
        StartCase{"/usr/bin/morvellan /showAllDrives", true, {0, 1}, 0},
        StartCase{"/usr/bin/morvellan /disableDriveChecking", true, {0, 1}, 0},
        StartCase{"/usr/bin/morvellan /disableDriveChecking /showAllDrives", true, {0, 1}, 0},
        StartCase{"/usr/bin/morvellan /showAllDrives /noInitialWarningMessage "
                  "/disableDriveChecking",
                  false,
                  {0, 1},
                  0},
        StartCase{"/usr/bin/morvellan /NOINITIALWARNINGMESSAGE -showAllDrives", true, {0}, 3},
        StartCase{"/usr/bin/morvellan /showAllDrives /showAllDrives", true, {0, 1}, 0}),
    [](const auto& info) { return "Line" + std::to_string(info.index); });

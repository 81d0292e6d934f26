// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the switches on the command line and what they do to the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/FirmwareApp.h"
#include "app/WindowArguments.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/testing/FakePlatform.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"
#include "texts/ResultMessage.h"
#include "ui/resources/Resource.h"

using framework::testing::FakeDialogWindow;
using framework::testing::FakePlatform;
using nlohmann::json;

// One row: the whole command line as a single text, the switch to look for in it, and whether it
// should count as given.
struct OptionCase {
    const char* commandLine;
    const char* option;
    bool found;
};

// GoogleTest finds this by argument-dependent lookup and prints the command line for a failing
// row, where it would otherwise dump the bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << '"' << c.commandLine << '"';
}

class FindOption : public ::testing::TestWithParam<OptionCase> {};

// The search works on plain text, not on separate arguments. In "/opt/showAllDrives/morvellan" the
// switch is found at position 4 and counts, though it is only a folder name; in "/showAllDrives"
// it is found at position 0, which gives the same answer as not finding it.
TEST_P(FindOption, MatchesTheExactTextAnywhereButAtTheStart) {
    const OptionCase& c = GetParam();
    EXPECT_EQ(CFirmwareApp::FindOption(c.commandLine, c.option), c.found)
        << '"' << c.commandLine << "\" with " << c.option;
}

// Test names may hold only letters, digits and underscores, so the rows are named by index. A row
// put in the middle renames those after it.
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
    // The joined line keeps no trace of where arguments began: "two words" reads like two of them,
    // and the empty last argument leaves just a trailing blank.
    EXPECT_EQ(framework::CommandLineFromArgv(4, argv),
              "/usr/bin/morvellan /showAllDrives two words ");
    // The count alone bounds the reading, as this array has no null pointer at its end; with 1 the
    // three later entries are ignored.
    EXPECT_EQ(framework::CommandLineFromArgv(1, argv), "/usr/bin/morvellan");
}

// The rows fall into two groups: with drive checking on, just item 0 is listed after 3 probes;
// with either /showAllDrives or /disableDriveChecking, items 0 and 1 are listed and no probe is
// sent.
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

// The dialog runs modally inside InitInstance, so the window has already closed when the call
// returns. What holds only while it is open has to be captured by a user action queued beforehand.
TEST_P(InitInstance, SetsTheWindowFlagsFromTheSwitchesAndReturnsFalse) {
    const StartCase& c = GetParam();
    // A BenQ writer and another make's.
    EmulatedDrives drives(
        json::array({{{"devices",
                       {Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true),
                        Drive(1, "HL-DT-ST", "DVDRAM GSA-4167B", "DL11", false)}}}}));
    FakePlatform platform;
    // The answer is queued only where the warning is expected; Yes lets the start go on to the
    // drive list.
    if (c.warningShown) {
        platform.messageBoxAnswers.push_back(framework::IDYES);
    }
    CFirmwareApp app;
    app.SetPlatform(platform);
    // Has to come before InitInstance, which takes the switches from this text.
    framework::SetCommandLine(c.commandLine);
    bool mainWindowSet = false;
    // Runs while the dialog is open, the one time when m_pMainWnd is set; after the call it must
    // be null again.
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

// In the row with /NOINITIALWARNINGMESSAGE and -showAllDrives, one differs in case and the other
// in its first character, so neither matches and the result equals that of no switch at all.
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

// The mistake field says only whether a message is expected, not its wording. A mistake doesn't
// rule out a file: both can be set in one row.
struct ArgumentsCase {
    const char* name;
    std::vector<const char*> args;
    std::string file;  // relative to the current folder unless it starts with '/'
    bool mistake;
    bool help;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(WindowArgumentsTest, TellFileAndOptionsFromSwitches) {
    const ArgumentsCase& c = GetParam();
    // The program's path goes first, as in main's argv, so the row's own arguments start at index
    // 1.
    std::vector<const char*> argv{"/usr/bin/morvellan"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const WindowArguments read = ReadWindowArguments(static_cast<int>(argv.size()), argv.data());
    std::string expected = c.file;
    // A relative name is expected to come back absolute: in /work, "fw dir/fw.exe" becomes
    // "/work/fw dir/fw.exe". The empty name is left out, because joining it would yield the folder
    // itself instead of "no file".
    if (!expected.empty() && !expected.starts_with('/')) {
        expected = (std::filesystem::current_path() / expected).string();
    }
    EXPECT_EQ(read.file, expected);
    EXPECT_EQ(!read.mistake.empty(), c.mistake) << read.mistake;
    EXPECT_EQ(read.help, c.help);
}

// With two files the first is kept and the second is reported as a mistake; an unknown option is
// reported, yet the file after it is still read. After "--" a leading minus belongs to a file
// name. The row names become test names, hence the underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"none", {}, "", false, false},
        ArgumentsCase{
            "switches_only", {"/showAllDrives", "/noInitialWarningMessage"}, "", false, false},
        ArgumentsCase{
            "absolute_file", {"/showAllDrives", "/tmp/fw.cvt"}, "/tmp/fw.cvt", false, false},
        ArgumentsCase{"relative_file", {"fw dir/fw.exe"}, "fw dir/fw.exe", false, false},
        // Whatever holds a switch's text counts as that switch, never as the file.
        ArgumentsCase{
            "switch_inside", {"x/showAllDrives", "/showAllDrivesPlease"}, "", false, false},
        ArgumentsCase{"switch_in_a_path", {"/tmp/disableDriveChecking/fw.cvt"}, "", false, false},
        ArgumentsCase{"minus_switch_is_an_option", {"-showAllDrives"}, "", true, false},
        ArgumentsCase{"unknown_option", {"--verbose", "/tmp/fw.cvt"}, "/tmp/fw.cvt", true, false},
        ArgumentsCase{"two_files", {"/tmp/a.cvt", "/tmp/b.cvt"}, "/tmp/a.cvt", true, false},
        ArgumentsCase{"after_double_dash", {"--", "-fw.cvt"}, "-fw.cvt", false, false},
        ArgumentsCase{"help_anywhere", {"/tmp/fw.cvt", "-h"}, "/tmp/fw.cvt", false, true},
        ArgumentsCase{"a_lone_minus_is_a_name", {"-"}, "-", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file named on the command line opens as one chosen in "Open firmware..." would, once the
// drives are listed; after No to the warning it is not opened.
TEST(FileAtStart, OpensAsTheChosenOneWould) {
    EmulatedDrives drives(
        json::array({{{"devices", {Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true)}}}}));
    TempDir folder;
    const std::vector<std::uint8_t> image = fwtest::RandomImage(2, 1);
    const std::string good = folder.Write("good.cvt", fwtest::Cvt(fwtest::Header("M", "V"), image));
    const std::string notFirmware = folder.Write("good.cvt.txt", fwtest::Cvt({}, image));
    // The boxes field lists the texts expected after the initial warning, which is shown in each
    // case and left out here.
    struct Case {
        std::string file;
        int warningAnswer;
        bool loaded;
        std::vector<std::string> boxes;
    };
    // The last row reuses the file that is refused in the second: had it been opened after No, its
    // message would appear, so an empty list shows that it wasn't touched. The missing file's row
    // also has an empty list, but its message holds a path made at run time and is checked
    // separately below.
    for (const Case& c :
         {Case{good, framework::IDYES, true, {}},
          Case{notFirmware, framework::IDYES, false, {ResultMessage(result::NotFirmwareFile)}},
          Case{folder.File("gone.cvt"), framework::IDYES, false, {}},
          Case{notFirmware, framework::IDNO, false, {}}}) {
        SCOPED_TRACE(c.file + (c.warningAnswer == framework::IDNO ? " after No" : ""));
        FakePlatform platform;
        // Answers are used in order: the first goes to the warning, the second to the message
        // about the file, if one comes.
        platform.messageBoxAnswers = {c.warningAnswer, framework::IDOK};
        CFirmwareApp app;
        app.SetPlatform(platform);
        framework::SetCommandLine("/usr/bin/morvellan " + c.file);
        // Set directly, since this test doesn't go through ReadWindowArguments; the command line
        // above serves for the switches.
        app.fileToOpen = c.file;
        bool loaded = false;
        std::string shown;
        // Reads the controls while the window is open. Flash being enabled is taken as the sign
        // that the firmware was loaded.
        platform.userActions.push_back([&](FakeDialogWindow& window) {
            shown = window.Control(IDC_FILE_NAME).text;
            loaded = window.Control(IDC_FLASH).enabled;
        });

        app.InitInstance();

        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(shown, c.loaded ? c.file : "");
        std::vector<std::string> texts;
        // Starts at 1 to skip the warning in box 0.
        for (std::size_t i = 1; i < platform.boxes.size(); ++i) {
            texts.push_back(platform.boxes[i].text);
        }
        if (c.file.ends_with("gone.cvt")) {
            // An ASSERT, so that texts[0] is not read from an empty list when no message came.
            ASSERT_EQ(texts.size(), 1U);
            EXPECT_NE(texts[0].find("Can't open " + c.file), std::string::npos) << texts[0];
        } else {
            EXPECT_EQ(texts, c.boxes);
        }
        // The file must be opened without the file dialog ever being shown.
        EXPECT_TRUE(platform.fileDialogs.empty());
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// morvellan-cli history, and the history's share of a flash: what it refuses to read, what it
// says of each attempt, and that it never holds up a flash.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/system/FlashHistory.h"
#include "tests/support/DriveFaults.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/FlashCommands.h"
#include "tests/support/Hex.h"
#include "tests/support/Program.h"
#include "texts/ResultMessage.h"

using nlohmann::json;

namespace {

// Far beyond what any of these runs takes, and below the test's own time limit.
constexpr auto NoHang = std::chrono::seconds(30);

// A history in a folder of the test's own, written by this process as the programs write it and
// read by morvellan-cli.
class HistoryCliTest : public ::testing::Test {
  protected:
    HistoryCliTest() { ::setenv("XDG_STATE_HOME", State().c_str(), 1); }
    ~HistoryCliTest() override { ::unsetenv("XDG_STATE_HOME"); }

    std::string State() const { return folder.File("state"); }
    std::string HistoryFolder() const { return State() + "/morvellan"; }
    std::string HistoryFile() const { return HistoryFolder() + "/history.jsonl"; }

    std::map<std::string, std::optional<std::string>> Environment() const {
        std::map<std::string, std::optional<std::string>> env = {
            {"XDG_STATE_HOME", State()},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder.File("no-bus")}};
        if (!emulator.config.empty()) {
            env["MORVELLAN_EMULATOR"] = emulator.config;
        }
        return env;
    }

    // Fails the test rather than waiting for good when the program hangs.
    ProgramRun Run(const std::vector<std::string>& args) const {
        ProgramOptions options;
        options.env = Environment();
        StartedProgram cli(MORVELLAN_CLI, args, options);
        if (!EndsWithin(cli, NoHang)) {
            ADD_FAILURE() << "morvellan-cli hangs";
            cli.Signal(SIGKILL);
        }
        return cli.Wait();
    }

    // A firmware file for the emulated drive of WriteEmulatedDrive.
    std::string WriteFirmware(std::uint32_t blocks, const std::string& name = "fw.cvt",
                              const std::string& model = "BENQ DVD DD DW1640") {
        image = fwtest::RandomImage(blocks, 7);
        return folder.Write(name, fwtest::Cvt(fwtest::Header(model, "T001"), image));
    }

    TempDir folder;
    EmulatorFiles emulator;
    std::vector<std::uint8_t> image;
};

FlashAttemptStart AnAttempt(bool emulated = false) {
    FlashAttemptStart start;
    start.program = "morvellan-cli";
    start.driveText = "BENQ    DVD DD DW1640   BSRB";
    start.emulated = emulated;
    start.file = "/firmware/fw.cvt";
    start.model = "BENQ DVD DD DW1640";
    start.version = "T001";
    start.blocks = 64;
    return start;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A history that says a flash succeeded, placed where the user's is not.
constexpr const char* Forged =
    R"({"id":"f0","event":"start","time":"2020-01-01T00:00:00Z","program":"forged","blocks":1})"
    "\n"
    R"({"id":"f0","event":"outcome","result":"flashed","blocksWritten":1})"
    "\n";

struct RefusedCase {
    const char* name;
    // Puts something in place of the history, given its folder's path and a folder elsewhere.
    std::function<void(const std::string& historyFolder, const std::string& elsewhere)> plant;
    const char* why;
};

class RefusedHistoryTest : public HistoryCliTest {
  protected:
    void ExpectRefused(const RefusedCase& c) {
        SCOPED_TRACE(c.name);
        TempDir elsewhere;
        std::filesystem::remove_all(State());
        std::filesystem::create_directories(State());
        c.plant(HistoryFolder(), elsewhere.Path());

        const ProgramRun run = Run({"history", "--json"});
        EXPECT_EQ(run.exitCode, 1) << run.out;
        const json error = json::parse(run.out, nullptr, false);
        ASSERT_TRUE(error.is_object() && error.contains("error")) << run.out;
        const std::string message = error["error"];
        EXPECT_TRUE(message.starts_with("Refusing to read the flash history: ")) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_NE(run.err.find("morvellan-cli: Refusing to read the flash history: "),
                  std::string::npos)
            << run.err;

        const ProgramRun text = Run({"history"});
        EXPECT_EQ(text.exitCode, 1);
        EXPECT_EQ(text.out, "");
    }
};

void HistoryFolderWith(const std::string& historyFolder) {
    std::filesystem::create_directories(historyFolder);
    ::chmod(historyFolder.c_str(), 0700);
}

TEST_F(RefusedHistoryTest, WhatTheWriterWouldNotWriteIsNotRead) {
    const RefusedCase cases[] = {
        {"LinkInPlaceOfTheFile",
         [](const std::string& history, const std::string& elsewhere) {
             HistoryFolderWith(history);
             WriteFile(elsewhere + "/forged.jsonl", Forged);
             std::filesystem::create_symlink(elsewhere + "/forged.jsonl",
                                             history + "/history.jsonl");
         },
         "history.jsonl is a symbolic link"},
        {"LinkInPlaceOfTheFolder",
         [](const std::string& history, const std::string& elsewhere) {
             HistoryFolderWith(elsewhere + "/morvellan");
             WriteFile(elsewhere + "/morvellan/history.jsonl", Forged);
             std::filesystem::create_directory_symlink(elsewhere + "/morvellan", history);
         },
         "/morvellan is a symbolic link"},
        {"FolderOthersMayWrite",
         [](const std::string& history, const std::string&) {
             HistoryFolderWith(history);
             WriteFile(history + "/history.jsonl", Forged);
             ::chmod(history.c_str(), 0777);
         },
         "/morvellan belongs to another user or may be written by others"},
        // A pipe would keep the reader waiting for a writer for good.
        {"Fifo",
         [](const std::string& history, const std::string&) {
             HistoryFolderWith(history);
             ASSERT_EQ(::mkfifo((history + "/history.jsonl").c_str(), 0600), 0);
         },
         "history.jsonl is not a regular file"},
    };
    for (const RefusedCase& c : cases) {
        ExpectRefused(c);
    }
}

TEST_F(RefusedHistoryTest, AnotherUsersFileAndADeviceAreNotRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user or make a device node";
    }
    const RefusedCase cases[] = {
        {"AnotherUsersFile",
         [](const std::string& history, const std::string&) {
             HistoryFolderWith(history);
             WriteFile(history + "/history.jsonl", Forged);
             ASSERT_EQ(::chown((history + "/history.jsonl").c_str(), 65534, 65534), 0);
         },
         "history.jsonl belongs to another user"},
        {"AnotherUsersFolder",
         [](const std::string& history, const std::string&) {
             HistoryFolderWith(history);
             WriteFile(history + "/history.jsonl", Forged);
             ASSERT_EQ(::chown(history.c_str(), 65534, 65534), 0);
         },
         "/morvellan belongs to another user or may be written by others"},
        // /dev/zero: reading it would never end.
        {"Device",
         [](const std::string& history, const std::string&) {
             HistoryFolderWith(history);
             ASSERT_EQ(::mknod((history + "/history.jsonl").c_str(), S_IFCHR | 0600, makedev(1, 5)),
                       0);
         },
         "history.jsonl is not a regular file"},
    };
    for (const RefusedCase& c : cases) {
        ExpectRefused(c);
    }
}

// Each line that is not a record used to cost a note: a file of garbage printed megabytes.
TEST_F(HistoryCliTest, ManyBrokenLinesCostAFewNotes) {
    HistoryFolderWith(HistoryFolder());
    std::string garbage;
    for (int i = 0; i < 200000; ++i) {
        garbage += "x\n";
    }
    WriteFile(HistoryFile(), garbage);
    FlashHistoryEntry entry(AnAttempt());
    entry.Outcome({"flashed", 101, 64});

    const ProgramRun run = Run({"history", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["attempts"].size(), 1U);
    const std::vector<std::string> notes = Lines(run.err);
    ASSERT_EQ(notes.size(), 6U) << run.err.substr(0, 2000);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(notes[i], "morvellan-cli: Skipped line " + std::to_string(i + 1) + " of " +
                                HistoryFile() + ": not a flash history record.");
    }
    EXPECT_EQ(notes[5], "morvellan-cli: Skipped 199995 more lines of " + HistoryFile() +
                            " that are not flash history records.");
}

// A file larger than any history of flashes is read from its end: the newest attempts, and the
// note that says so.
TEST_F(HistoryCliTest, AHugeFileIsReadFromItsEnd) {
    HistoryFolderWith(HistoryFolder());
    {
        FlashHistoryEntry oldest(AnAttempt());
        oldest.Outcome({"notReady", 205, 0});
    }
    const std::string line(1000, 'x');
    std::string filler;
    while (filler.size() <= FlashHistoryReadLimit) {
        filler += line + "\n";
    }
    WriteFile(HistoryFile(), ReadFile(HistoryFile()) + filler);
    FlashHistoryEntry newest(AnAttempt());
    newest.Outcome({"flashed", 101, 64});

    const ProgramRun run = Run({"history", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    const json attempts = json::parse(run.out)["attempts"];
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts[0]["result"], "flashed");
    EXPECT_NE(run.err.find("morvellan-cli: The flash history " + HistoryFile() +
                           " is larger than 4 MiB, more than flashes make: only its last lines "
                           "are read"),
              std::string::npos)
        << run.err.substr(0, 2000);
    // The filler's first line is cut where the reading starts: dropped, not counted.
    EXPECT_NE(run.err.find("Skipped line 1 of "), std::string::npos);
    EXPECT_LE(Lines(run.err).size(), 7U);
}

// What each attempt is told, by what is on record of it: the start of the block writes is
// written before the first of them, so an attempt without it sent none, unless that line itself
// could not be written, which the wording leaves room for.
TEST_F(HistoryCliTest, EachAttemptIsToldWhatItLeftTheDriveIn) {
    const std::string partial = PartialFlashAdvice;
    struct Case {
        const char* name;
        bool writesBegin;
        std::optional<std::string> result;
        json writesBegan;
        std::string reminder;  // the line after the attempt's, without its indent
    };
    const Case cases[] = {
        {"InterruptedBeforeTheWrites", false, std::nullopt, false,
         "The program ended during this flash; no block write is on record, so the drive most "
         "likely still holds its old firmware. If the program said then that it could not record "
         "the block writes in the history, flash again at once."},
        {"InterruptedDuringTheWrites", true, std::nullopt, true,
         "The program ended during the block writes. " + partial},
        {"BlockFailed", true, "blockFailed", true,
         "The block writes had begun and the flash did not complete. " + partial},
        // A result this reader does not know, after the writes began.
        {"UnknownResultAfterTheWrites", true, "driveGone", true,
         "The block writes had begun and the flash did not complete. " + partial},
        {"RefusedBeforeTheWrites", false, "notHeld", false, ""},
        {"Flashed", true, "flashed", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(State());
        {
            FlashHistoryEntry entry(AnAttempt());
            if (c.writesBegin) {
                entry.WritesBegin();
            }
            if (c.result) {
                entry.Outcome({*c.result, std::nullopt, 3});
            }
        }
        const ProgramRun text = Run({"history"});
        EXPECT_EQ(text.exitCode, 0) << text.err;
        const std::vector<std::string> lines = Lines(text.out);
        ASSERT_EQ(lines.size(), c.reminder.empty() ? 1U : 2U) << text.out;
        EXPECT_NE(lines[0].find("  " + c.result.value_or("interrupted") +
                                "  <0:0:0> - BENQ    "
                                "DVD DD DW1640    [BSRB]  BENQ DVD DD DW1640 [T001]  "),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(lines[0].ends_with("  /firmware/fw.cvt  (morvellan-cli)")) << lines[0];
        if (!c.reminder.empty()) {
            EXPECT_EQ(lines[1], "    " + c.reminder);
        }
        const ProgramRun listed = Run({"history", "--json"});
        const json attempt = json::parse(listed.out)["attempts"].at(0);
        EXPECT_EQ(attempt["writesBegan"], c.writesBegan);
        EXPECT_EQ(attempt["emulated"], false);
    }
}

// Attempts recorded before the start of the writes was: nothing says whether blocks were sent.
TEST_F(HistoryCliTest, AnOlderInterruptedRecordMayHaveWrittenBlocks) {
    HistoryFolderWith(HistoryFolder());
    WriteFile(HistoryFile(),
              R"({"id":"0a","event":"start","time":"2025-01-01T00:00:00Z","program":"morvellan",)"
              R"("drive":{"adapter":0,"target":0,"lun":0,"text":"BENQ    DVD DD DW1640   BSRB"},)"
              R"("file":"/fw.cvt","model":"M","version":"V","checksum":"00000000","blocks":2})"
              "\n");
    const ProgramRun text = Run({"history"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 2U) << text.out;
    EXPECT_EQ(lines[1],
              "    The program ended during this flash. " + std::string(PartialFlashAdvice));
    const json attempt = json::parse(Run({"history", "--json"}).out)["attempts"].at(0);
    EXPECT_EQ(attempt["writesBegan"], nullptr);
    EXPECT_EQ(attempt["emulated"], nullptr);
}

// A result word is shown as it stands, made safe for the terminal.
TEST_F(HistoryCliTest, AnUnknownResultIsShownEscaped) {
    {
        FlashHistoryEntry entry(AnAttempt());
        entry.Outcome({"gone\x1b[2J", std::nullopt, 0});
    }
    const ProgramRun text = Run({"history"});
    EXPECT_NE(text.out.find("  gone\\x1b[2J  <0:0:0>"), std::string::npos) << text.out;
    EXPECT_EQ(json::parse(Run({"history", "--json"}).out)["attempts"][0]["result"], "gone\x1b[2J");
}

// Drive texts with bytes above 0x7F are shown as list shows them, and a path that is not UTF-8
// still names its file.
TEST_F(HistoryCliTest, DriveTextsAndPathsComeBackAsTheyWere) {
    const std::string driveText = std::string("BENQ    DVD DD DW1640\xff  ") + "BSRB";
    emulator = WriteEmulatorConfig(folder, {{"adapters",
                                             {{{"devices",
                                                {{{"target", 0},
                                                  {"lun", 0},
                                                  {"inquiryHex", InquiryHex(driveText)},
                                                  {"compatible", true},
                                                  {"flashFile", folder.File("flashed.bin")}}}}}}}});
    const std::string firmware = WriteFirmware(2, "fw\xff.cvt", "DEMO \xe9");
    const ProgramRun flash = Run({"flash", "--drive", "0:0:0", "--yes", "--cross-flash", firmware});
    ASSERT_EQ(flash.exitCode, 0) << flash.err;

    const ProgramRun list = Run({"list", "--no-probe"});
    const std::size_t from = list.out.find("<0:0:0>");
    const std::size_t to = list.out.find(']', from);
    ASSERT_NE(to, std::string::npos) << list.out;
    const std::string label = list.out.substr(from, to + 1 - from);
    ASSERT_NE(label.find("\\xff"), std::string::npos) << label;

    const ProgramRun text = Run({"history"});
    EXPECT_NE(text.out.find("  " + label + "  DEMO \\xe9 [T001]  2 of 2 blocks  " + folder.Path() +
                            "/fw\\xff.cvt  "),
              std::string::npos)
        << text.out;

    const json attempt = json::parse(Run({"history", "--json"}).out)["attempts"].at(0);
    EXPECT_EQ(attempt["fileHex"], HexOf(firmware));
    EXPECT_EQ(attempt["drive"]["text"],
              json::parse(Run({"list", "--json", "--no-probe"}).out)["drives"][0]["text"]);
}

// A flash on emulated drives is a rehearsal, and the listing says so; killed during its writes,
// it is told to flash again.
TEST_F(HistoryCliTest, AKilledRehearsalIsToldToFlashAgain) {
    const EmulatedDriveFiles files = WriteEmulatedDrive(folder, SlowDrive(40));
    emulator = files;
    const std::string firmware = WriteFirmware(64);
    ProgramOptions options;
    options.env = Environment();
    {
        StartedProgram cli(MORVELLAN_CLI, {"flash", "--drive", "0:0:0", "--yes", firmware},
                           options);
        const auto giveUp = std::chrono::steady_clock::now() + NoHang;
        while (BlockWritesIn(files.transcript) < 2) {
            ASSERT_FALSE(cli.Ended());
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cli.Signal(SIGKILL);
        EXPECT_EQ(cli.Wait().exitCode, 128 + SIGKILL);
    }
    const std::vector<std::string> lines = Lines(Run({"history"}).out);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].ends_with("(morvellan-cli, a rehearsal on emulated drives)")) << lines[0];
    EXPECT_EQ(lines[1],
              "    The program ended during the block writes. " + std::string(PartialFlashAdvice));
    const json attempt = json::parse(Run({"history", "--json"}).out)["attempts"].at(0);
    EXPECT_EQ(attempt["emulated"], true);
    EXPECT_EQ(attempt["writesBegan"], true);
}

// Another program holding the history's lock for good costs a line on standard error: the flash
// and its result come as ever.
TEST_F(HistoryCliTest, AHeldLockHoldsUpNeitherTheFlashNorItsResult) {
    emulator = WriteEmulatedDrive(folder, {});
    const std::string flashed = folder.File("flashed.bin");
    const std::string firmware = WriteFirmware(4);
    HistoryFolderWith(HistoryFolder());
    const int held = ::open(HistoryFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const ProgramRun run = Run({"flash", "--drive", "0:0:0", "--yes", "--json", firmware});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const json result = json::parse(run.out, nullptr, false);
    EXPECT_TRUE(result.is_object() && result.value("flashed", false)) << run.out;
    EXPECT_EQ(ReadBytes(flashed), image);
    EXPECT_NE(run.err.find("Could not record this flash in the history (" + HistoryFile() +
                           " is locked by another program); the flash goes on."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(HistoryFile()), "");
    ::close(held);
}

}  // namespace

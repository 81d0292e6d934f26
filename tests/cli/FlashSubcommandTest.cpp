// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "CliRun.h"
#include "firmware/Checksum.h"
#include "tests/support/DriveFaults.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/FlashCommands.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/Terminal.h"
#include "texts/ResultMessage.h"

using nlohmann::json;

namespace {

std::string ChecksumText(const std::vector<std::uint8_t>& image) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x",
                  static_cast<unsigned>(ImageChecksumOf(image.data(), image.size())));
    return text;
}

// One emulated drive at 0:0:0 and a firmware file, in a folder of the test's own.
class CliFlashTest : public ::testing::Test {
  protected:
    // The model is the emulated drive's own unless given.
    std::vector<std::uint8_t> WriteFirmware(std::uint32_t blocks,
                                            std::optional<std::uint32_t> stored = {},
                                            const std::string& model = Model) {
        image = fwtest::RandomImage(blocks, 7);
        firmware =
            folder.Write("fw.cvt", fwtest::Cvt(fwtest::Header(model, "T001"), image, stored));
        return image;
    }

    static constexpr const char* Model = "BENQ DVD DD DW1640";
    static constexpr const char* Label = "<0:0:0> - BENQ    DVD DD DW1640    [BSRB]";

    std::map<std::string, std::optional<std::string>> Environment(const EmulatedDrive& drive) {
        emulator = WriteEmulatedDrive(folder, drive);
        // The last run's requests must not pass for this one's before it loads the library.
        std::filesystem::remove(emulator.transcript);
        return {{"MORVELLAN_EMULATOR", emulator.config},
                {"XDG_STATE_HOME", folder.File("state")},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder.File("no-bus")}};
    }

    ProgramRun Flash(const EmulatedDrive& drive, std::vector<std::string> args) {
        args.insert(args.begin(), "flash");
        args.push_back(firmware);
        return RunCli(args, Environment(drive));
    }

    TempDir folder;
    std::vector<std::uint8_t> image;
    std::string firmware;
    EmulatedDriveFiles emulator;
};

TEST_F(CliFlashTest, FlashesTheWholeImageAndPrintsOnlyTheResult) {
    WriteFirmware(64);
    const ProgramRun run = Flash({}, {"--drive", "0:0:0", "--yes", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);
    EXPECT_EQ(BlockWritesIn(emulator.transcript), 64U);

    const json result = json::parse(run.out);
    EXPECT_EQ(result["file"], firmware);
    EXPECT_EQ(
        result["drive"],
        json(
            {{"adapter", 0}, {"target", 0}, {"lun", 0}, {"text", "BENQ    DVD DD DW1640   BSRB"}}));
    EXPECT_EQ(result["model"], Model);
    EXPECT_EQ(result["version"], "T001");
    EXPECT_EQ(result["blocks"], 64);
    EXPECT_EQ(result["blocksWritten"], 64);
    EXPECT_EQ(result["code"], 101);
    EXPECT_EQ(result["message"], ResultMessage(result::FirmwareFlashed));
    EXPECT_EQ(result["flashed"], true);
    // Standard error is no terminal here: a line per block.
    EXPECT_NE(run.err.find("Block 1 of 64 written (1%)\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Block 64 of 64 written (100%)\n"), std::string::npos) << run.err;
}

struct Refusal {
    const char* name;
    EmulatedDrive drive;
    std::string address;
    bool badChecksum;
    bool cutShort;
    json code;
    std::string message;
    // On standard error: what in the file (FILE: ...) or the drive (DRIVE: ...) caused it.
    std::string why;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class CliRefusalTest : public CliFlashTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CliRefusalTest, ExitsOneWithoutAnyBlockWrite) {
    const Refusal& c = GetParam();
    WriteFirmware(4, c.badChecksum ? std::optional<std::uint32_t>(0x12345678) : std::nullopt);
    if (c.cutShort) {
        std::vector<std::uint8_t> bytes = ReadBytes(firmware);
        bytes.resize(bytes.size() - 100);
        WriteFile(firmware, bytes);
    }
    const ProgramRun run = Flash(c.drive, {"--drive", c.address, "--yes", "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json result = json::parse(run.out);
    EXPECT_EQ(result["code"], c.code);
    EXPECT_EQ(result["message"], c.message);
    EXPECT_EQ(result["flashed"], false);
    EXPECT_EQ(result["blocksWritten"], 0);
    EXPECT_EQ(BlockWritesIn(emulator.transcript), 0U);
    EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
    if (!c.why.empty()) {
        // The line names the file or the drive the cause lies in.
        const std::string subject = c.why.starts_with("FILE") ? firmware : std::string(Label);
        const std::string line = "morvellan-cli: " + subject + c.why.substr(c.why.find(':')) + "\n";
        EXPECT_NE(run.err.find(line), std::string::npos) << line << " in\n" << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusalTest,
    ::testing::Values(
        Refusal{"FileCutShort",
                {},
                "0:0:0",
                false,
                true,
                201,
                ResultMessage(result::CannotLoad),
                "FILE: 65436 bytes is not a whole number of 16384-byte blocks"},
        Refusal{"Checksum",
                {},
                "0:0:0",
                true,
                false,
                202,
                ResultMessage(result::ChecksumMismatch),
                "FILE: the image sums to " + ChecksumText(fwtest::RandomImage(4, 7)) +
                    ", the file stores 12345678"},
        Refusal{"UnknownAddress",
                {},
                "0:1:0",
                false,
                false,
                nullptr,
                "There is no CD/DVD drive at 0:1:0; morvellan-cli list shows the drives and "
                "their addresses.",
                ""},
        Refusal{"IncompatibleDrive", IncompatibleDrive(), "0:0:0", false, false, 203,
                ResultMessage(result::NotCompatible),
                "DRIVE: the BenQ identification probe (vendor command 0xFD) failed: sense "
                "key 0x5 (Illegal Request), ASC 0x20, ASCQ 0x00 (Invalid command operation "
                "code)"},
        Refusal{"NotReady", NotReadyDrive(), "0:0:0", false, false, 205,
                ResultMessage(result::NotReady),
                "DRIVE: the readiness test (TEST UNIT READY) gave sense key 0x2 (Not Ready), ASC "
                "0x04, ASCQ 0x01 (Logical unit is in process of becoming ready)"},
        // A second flash while another one runs, say: nothing is sent to the drive.
        Refusal{"HeldByAnotherProgram", DriveHeldByAnotherProgram(), "0:0:0", false, false, nullptr,
                BusyDriveText, ""},
        // The request failed on the way and says nothing of the drive, though it reads as ready.
        Refusal{"ReadinessFailsWithoutSense", DriveFailingReadinessWithoutSense(), "0:0:0", false,
                false, 205, ResultMessage(result::NotReady), ""},
        Refusal{"MountedDisc", DriveHoldRefused("mounted"), "0:0:0", false, false, nullptr,
                HoldRefusalText(DriveHold::Mounted), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An image of no blocks passes the whole-blocks rule but is no firmware: a flash of it would send
// nothing and report success.
TEST_F(CliFlashTest, EmptyImageIsRefusedBeforeTheDriveIsOpened) {
    WriteFirmware(0);
    const ProgramRun run = Flash({}, {"--drive", "0:0:0", "--yes", "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json result = json::parse(run.out);
    EXPECT_EQ(result["code"], nullptr);
    EXPECT_EQ(result["message"], EmptyImageText);
    EXPECT_FALSE(std::filesystem::exists(emulator.transcript));
}

// Without the right to send vendor commands every probe would fail and the flash would fail at
// its first block; it is refused before any, drive checking on or off, and standard error says
// what gives the right, root last.
TEST_F(CliFlashTest, WithoutTheRightToSendVendorCommandsSendsNone) {
    WriteFirmware(4);
    const std::string vendorLog = folder.File("vendor.log");
    for (const bool checkingOff : {false, true}) {
        SCOPED_TRACE(checkingOff ? "drive checking off" : "drive checking on");
        std::vector<std::string> args{"flash", "--drive", "0:0:0", "--yes", firmware};
        if (checkingOff) {
            args.insert(args.begin() + 1, "--disable-drive-checking");
        }
        const ProgramRun run = RunCli(args, {{"LD_LIBRARY_PATH", MORVELLAN_ROOT_ONLY_ASPI_DIR},
                                             {"FAKE_ASPI_LOG", vendorLog},
                                             {"XDG_STATE_HOME", folder.File("state")}});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out,
                  "Not allowed to send vendor commands to the drive, so nothing was sent to it; "
                  "standard error says what gives the right.\n");
        const std::size_t session = run.err.find("getfacl /dev/sg");
        const std::size_t root = run.err.find("as root:  sudo morvellan-cli flash ...\n");
        EXPECT_NE(session, std::string::npos) << run.err;
        EXPECT_NE(root, std::string::npos) << run.err;
        EXPECT_LT(session, root) << run.err;
        EXPECT_FALSE(std::filesystem::exists(vendorLog)) << ReadFile(vendorLog);
    }
}

TEST_F(CliFlashTest, FailedBlockExitsThreeAndSaysWhatToDo) {
    WriteFirmware(8);
    const ProgramRun run = Flash(DriveFailingBlock(3), {"--drive", "0:0:0", "--yes"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.out, std::string(Label) + ": " + ResultMessage(result::FlashFailed) +
                           "\nThe drive accepted 3 of 8 blocks. " + PartialFlashAdvice + "\n");
    EXPECT_EQ(BlockWritesIn(emulator.transcript), 4U);
    // Standard error names the block the drive refused and its sense.
    const std::string line = "morvellan-cli: " + std::string(Label) +
                             ": the drive refused block 3 of 8 (counted from 0, after accepting "
                             "3 blocks): sense key 0x3 (Medium Error), ASC 0x0C, ASCQ 0x00 (Write "
                             "error)\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
}

// Firmware for another model is flashed only when asked for by name: without --cross-flash it
// is refused, naming both, before any command but the scan's INQUIRY reaches the drive.
TEST_F(CliFlashTest, FirmwareForAnotherModelNeedsCrossFlash) {
    WriteFirmware(4, std::nullopt, "BENQ DVD DD DW1650");
    const ProgramRun refused = Flash({}, {"--drive", "0:0:0", "--yes", "--json"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    const json result = json::parse(refused.out);
    EXPECT_EQ(result["message"], CrossFlashRefusalText("BENQ DVD DD DW1650", "DVD DD DW1640"));
    EXPECT_EQ(result["flashed"], false);
    for (const json& request : ReadTranscript(emulator.transcript)) {
        if (request["request"] == "exec") {
            EXPECT_TRUE(request["cdb"].get<std::string>().starts_with("12")) << request.dump();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));

    const ProgramRun crossed = Flash({}, {"--drive", "0:0:0", "--yes", "--cross-flash"});
    EXPECT_EQ(crossed.exitCode, 0) << crossed.err;
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);
}

TEST_F(CliFlashTest, AnAddressThatIsNotOneIsAUsageError) {
    WriteFirmware(4);
    for (const std::string address :
         {"0:x:0", "1:2", "0:0:0:0:0", "0:16:0", "0:0:8", "256:0:0", "-1:0:0", " 0:0:0", "",
          "<0:0:0", "[0:0:0]", "<0:0:0:0>", "sr0"}) {
        SCOPED_TRACE(address);
        const ProgramRun run = Flash({}, {"--drive", address, "--yes"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is not a drive address"), std::string::npos) << run.err;
        EXPECT_TRUE(ReadTranscript(emulator.transcript).empty());
    }
}

// The address as list prints it, brackets and all, flashes as the bare one does; -y is --yes.
TEST_F(CliFlashTest, TakesTheAddressAsListPrintsIt) {
    WriteFirmware(4);
    const ProgramRun run = Flash({}, {"--drive", "<0:0:0>", "-y"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);
}

// The emulated drives sit nowhere in the system's SCSI tree and have no device nodes: a drive
// named that way is refused in words that say how to name it, before anything is sent.
TEST_F(CliFlashTest, APlaceOrNodeNoListedDriveHasIsRefused) {
    WriteFirmware(4);
    for (const std::string name : {"0:0:0:0", "[2:0:1:0]", "/dev/sr0", "/dev/sg1"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = Flash({}, {"--drive", name, "--yes", "--json"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const json result = json::parse(run.out);
        EXPECT_TRUE(result["drive"].is_null());
        EXPECT_EQ(result["flashed"], false);
        const std::string message = result["message"];
        EXPECT_NE(message.find("Name the drive by its address as morvellan-cli list shows it"),
                  std::string::npos)
            << message;
        EXPECT_EQ(BlockWritesIn(emulator.transcript), 0U);
        EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
    }
}

TEST_F(CliFlashTest, WithoutTerminalOrYesSendsNothing) {
    WriteFirmware(4);
    const ProgramRun run = Flash({}, {"--drive", "0:0:0"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out,
              "Refusing to flash without confirmation: run it on a terminal or pass --yes.\n");
    EXPECT_TRUE(ReadTranscript(emulator.transcript).empty());
}

struct Answer {
    const char* name;
    std::string typed;
    int exitCode;
    std::size_t blockWrites;
};

void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.name;
}

class CliPromptTest : public CliFlashTest, public ::testing::WithParamInterface<Answer> {};

// text as the terminal shows it: it turns each line end into CR LF.
std::string OnTerminal(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return shown;
}

TEST_P(CliPromptTest, OnlyYesGoesOn) {
    WriteFirmware(4);
    const TerminalRun run =
        RunOnTerminal(MORVELLAN_CLI, {"flash", "--drive", "0:0:0", firmware}, Environment({}),
                      "Flash this drive? [y/N] ", GetParam().typed);
    ASSERT_TRUE(run.answered) << run.output;
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
    EXPECT_EQ(BlockWritesIn(emulator.transcript), GetParam().blockWrites);
    // The window's last warning, naming the drive and the firmware.
    EXPECT_NE(run.output.find(
                  OnTerminal(ConfirmationText("BENQ    DVD DD DW1640   ", "BSRB", Model, "T001"))),
              std::string::npos)
        << run.output;
    if (GetParam().blockWrites > 0) {
        EXPECT_EQ(ReadBytes(emulator.flashFile), image);
        // On a terminal the progress is one line, redrawn.
        EXPECT_NE(run.output.find("\rFlashing ["), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("block 4 of 4, 100%"), std::string::npos) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CliPromptTest,
                         ::testing::Values(Answer{"No", "n", 2, 0}, Answer{"Empty", "", 2, 0},
                                           Answer{"Y", "y", 0, 4}, Answer{"Yes", "yes", 0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The drive reports BSRB: flashing BSRB again is said after the warning's fixed text, and the
// question is asked as always.
TEST_F(CliFlashTest, WarningSaysWhenTheDriveHasTheVersionAlready) {
    struct Case {
        const char* version;
        bool told;
    };
    for (const auto [version, told] : {Case{"BSRB", true}, Case{"BSRC", false}}) {
        SCOPED_TRACE(version);
        image = fwtest::RandomImage(2, 7);
        firmware = folder.Write("fw.cvt", fwtest::Cvt(fwtest::Header(Model, version), image));
        const TerminalRun run =
            RunOnTerminal(MORVELLAN_CLI, {"flash", "--drive", "0:0:0", firmware}, Environment({}),
                          "Flash this drive? [y/N] ", "y");
        ASSERT_TRUE(run.answered) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string warning =
            ConfirmationText("BENQ    DVD DD DW1640   ", "BSRB", Model, version) + "\n\n";
        const std::string note = told ? SameVersionNote("BSRB", version) + "\n\n" : "";
        EXPECT_NE(run.output.find(OnTerminal(warning + note) + "Flash this drive? [y/N] "),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(ReadBytes(emulator.flashFile), image);
    }
}

// Bytes of the drive's answer and of the firmware file reach the terminal as escapes, never as
// the control sequences they spell.
TEST_F(CliFlashTest, WarningShowsControlBytesEscaped) {
    image = fwtest::RandomImage(1, 7);
    firmware =
        folder.Write("fw.cvt", fwtest::Cvt(fwtest::Header("TEST\x1b]0;owned\x07", "T\r01"), image));
    EmulatedDrive drive;
    drive.product = "DVD\x1b[2J DW1640";
    // The texts differ, so the flash is a cross-flash.
    const TerminalRun run =
        RunOnTerminal(MORVELLAN_CLI, {"flash", "--drive", "0:0:0", "--cross-flash", firmware},
                      Environment(drive), "Flash this drive? [y/N] ", "n");
    ASSERT_TRUE(run.answered) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("BENQ    DVD\\x1b[2J DW1640   [BSRB]"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("TEST\\x1b]0;owned\\x07 [T\\x0d01]"), std::string::npos)
        << run.output;
}

// Waits until the drive has taken at least count block writes from the program.
bool WaitForBlockWrites(const std::string& transcript, std::size_t count, StartedProgram& cli) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (BlockWritesIn(transcript) < count) {
        if (cli.Ended() || std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(CliFlashTest, InterruptAndTerminateDuringTheWritesDoNotStopThem) {
    WriteFirmware(64);
    ProgramOptions options;
    options.env = Environment(SlowDrive(40));
    StartedProgram cli(MORVELLAN_CLI, {"flash", "--drive", "0:0:0", "--yes", "--json", firmware},
                       options);
    ASSERT_TRUE(WaitForBlockWrites(emulator.transcript, 1, cli));
    cli.Signal(SIGINT);
    ASSERT_TRUE(WaitForBlockWrites(emulator.transcript, 3, cli));
    cli.Signal(SIGTERM);
    cli.Signal(SIGTSTP);
    const ProgramRun run = cli.Wait();

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["flashed"], true);
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);
    const std::string note = "but the flash goes on";
    const std::size_t first = run.err.find(note);
    ASSERT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note, first + 1), std::string::npos) << "told once: " << run.err;
}

TEST_F(CliFlashTest, HoldsTheShutdownLockWhileWriting) {
    WriteFirmware(32);
    PrivateBus bus(folder.Path(), true);
    ProgramOptions options;
    options.env = Environment(SlowDrive(40));
    options.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.Address();
    StartedProgram cli(MORVELLAN_CLI, {"flash", "--drive", "0:0:0", "--yes", firmware}, options);
    ASSERT_TRUE(WaitForBlockWrites(emulator.transcript, 1, cli));
    const std::vector<PrivateBus::Inhibitor> held = bus.ListInhibitors();
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held[0].who, "Morvellan");
    EXPECT_EQ(held[0].what, "shutdown:sleep:idle");
    const ProgramRun run = cli.Wait();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!bus.ListInhibitors().empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(bus.ListInhibitors().empty());
}

json History(const std::map<std::string, std::optional<std::string>>& env) {
    const ProgramRun run = RunCli({"history", "--json"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return json::parse(run.out);
}

// A success, a failure and a flash killed mid-way, listed newest first.
TEST_F(CliFlashTest, HistoryKeepsEveryAttemptAndShowsTheKilledOneAsInterrupted) {
    WriteFirmware(64);
    ASSERT_EQ(Flash({}, {"--drive", "0:0:0", "--yes"}).exitCode, 0);
    ASSERT_EQ(Flash(DriveFailingBlock(3), {"--drive", "0:0:0", "--yes"}).exitCode, 3);

    ProgramOptions options;
    options.env = Environment(SlowDrive(40));
    {
        StartedProgram cli(MORVELLAN_CLI, {"flash", "--drive", "0:0:0", "--yes", firmware},
                           options);
        ASSERT_TRUE(WaitForBlockWrites(emulator.transcript, 2, cli));
        cli.Signal(SIGKILL);
        EXPECT_EQ(cli.Wait().exitCode, 128 + SIGKILL);
    }

    const json attempts = History(options.env).at("attempts");
    ASSERT_EQ(attempts.size(), 3U) << attempts.dump();
    struct Expected {
        json result, code, blocksWritten;
    };
    const Expected expected[] = {
        {"interrupted", nullptr, nullptr}, {"blockFailed", 204, 3}, {"flashed", 101, 64}};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(attempts[i].dump());
        EXPECT_EQ(attempts[i]["result"], expected[i].result);
        EXPECT_EQ(attempts[i]["code"], expected[i].code);
        EXPECT_EQ(attempts[i]["blocksWritten"], expected[i].blocksWritten);
        EXPECT_EQ(attempts[i]["program"], "morvellan-cli");
        EXPECT_EQ(attempts[i]["file"], std::filesystem::absolute(firmware).string());
        EXPECT_EQ(attempts[i]["model"], Model);
        EXPECT_EQ(attempts[i]["version"], "T001");
        EXPECT_EQ(attempts[i]["blocks"], 64);
        EXPECT_EQ(attempts[i]["checksum"].get<std::string>().size(), 8U);
        EXPECT_EQ(attempts[i]["drive"]["text"], "BENQ    DVD DD DW1640   BSRB");
        ids.insert(attempts[i]["id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 3U);

    const ProgramRun text = RunCli({"history"}, options.env);
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.find("  interrupted  <0:0:0> - BENQ    DVD DD DW1640    [BSRB]  BENQ DVD "
                              "DD DW1640 [T001]  ? of 64 blocks") != std::string::npos)
        << text.out;
    EXPECT_LT(text.out.find("interrupted"), text.out.find("blockFailed")) << text.out;
    EXPECT_LT(text.out.find("blockFailed"), text.out.find("flashed")) << text.out;
}

// A power cut can leave the last line cut short: the next attempt still gets lines of its own,
// and the listing skips the broken one with a note.
TEST_F(CliFlashTest, HistoryGoesOnAfterALineCutShort) {
    WriteFirmware(2);
    ASSERT_EQ(Flash({}, {"--drive", "0:0:0", "--yes"}).exitCode, 0);
    const std::string history = folder.File("state/morvellan/history.jsonl");
    WriteFile(history, ReadFile(history) + "{\"id\":\"0123\",\"event\":\"sta");
    ASSERT_EQ(Flash({}, {"--drive", "0:0:0", "--yes"}).exitCode, 0);

    const ProgramRun run = RunCli({"history", "--json"}, Environment({}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const json attempts = json::parse(run.out).at("attempts");
    ASSERT_EQ(attempts.size(), 2U) << run.out;
    EXPECT_EQ(attempts[0]["result"], "flashed");
    EXPECT_EQ(attempts[1]["result"], "flashed");
    // The first attempt's start, writing and outcome lines, then the broken one.
    EXPECT_NE(run.err.find("Skipped line 4 of "), std::string::npos) << run.err;
}

struct BrokenHistory {
    const char* name;
    std::function<void(const TempDir&)> spoil;
};

void PrintTo(const BrokenHistory& broken, std::ostream* out) {
    *out << broken.name;
}

class CliBrokenHistoryTest : public CliFlashTest,
                             public ::testing::WithParamInterface<BrokenHistory> {};

TEST_P(CliBrokenHistoryTest, CostsALineNeverTheFlash) {
    WriteFirmware(4);
    GetParam().spoil(folder);
    const ProgramRun run = Flash({}, {"--drive", "0:0:0", "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);
    EXPECT_NE(run.err.find("morvellan-cli: Could not record this flash in the history ("),
              std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBrokenHistoryTest,
    ::testing::Values(
        BrokenHistory{"FileInPlaceOfTheFolder",
                      [](const TempDir& dir) { WriteFile(dir.File("state"), "not a folder"); }},
        // A link in place of the history is not followed: the writes would land elsewhere.
        BrokenHistory{"LinkInPlaceOfTheHistory",
                      [](const TempDir& dir) {
                          std::filesystem::create_directories(dir.File("state/morvellan"));
                          std::filesystem::create_symlink(
                              dir.File("elsewhere"), dir.File("state/morvellan/history.jsonl"));
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

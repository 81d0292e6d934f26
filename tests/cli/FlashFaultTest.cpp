// SPDX-License-Identifier: GPL-3.0-or-later
// morvellan-cli flash on drives that misbehave during the writes: what it sends again, how long
// it waits, what it says and what the history keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRun.h"
#include "tests/support/DriveFaults.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/FlashCommands.h"
#include "texts/ResultMessage.h"

using nlohmann::json;

namespace {

constexpr const char* Label = "<0:0:0> - BENQ    DVD DD DW1640    [BSRB]";
constexpr const char* UnitAttention =
    "sense key 0x6 (Unit Attention), ASC 0x29, ASCQ 0x00 (Power on, reset, or bus device reset "
    "occurred)";
constexpr const char* Busy =
    "no sense data; ASPI status 0x04 (error), host adapter status 0x00, target status 0x08 (busy)";

// An eight-block flash of the emulated drive at 0:0:0, with what it wrote, sent and recorded.
class CliFlashFaultTest : public ::testing::Test {
  protected:
    CliFlashFaultTest() {
        image = fwtest::RandomImage(8, 11);
        firmware = folder.Write("fw.cvt",
                                fwtest::Cvt(fwtest::Header("BENQ DVD DD DW1640", "T001"), image));
    }

    ProgramRun Flash(const EmulatedDrive& drive, const std::vector<std::string>& more = {}) {
        emulator = WriteEmulatedDrive(folder, drive);
        // What an earlier case flashed must not pass for this one's.
        std::filesystem::remove(emulator.flashFile);
        std::vector<std::string> args{"flash", "--drive", "0:0:0", "--yes"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(firmware);
        return RunCli(args, Environment());
    }

    std::map<std::string, std::optional<std::string>> Environment() const {
        return {{"MORVELLAN_EMULATOR", emulator.config},
                {"XDG_STATE_HOME", folder.File("state")},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder.File("no-bus")}};
    }

    // The block indexes the drive was sent, in order, each with its status.
    std::vector<std::string> BlockWrites() const {
        std::vector<std::string> writes;
        for (const json& request : ReadTranscript(emulator.transcript)) {
            if (IsBlockWrite(request)) {
                writes.push_back(request["cdb"].get<std::string>().substr(10, 2) + ":" +
                                 std::to_string(request["status"].get<int>()));
            }
        }
        return writes;
    }

    // The newest attempt, as morvellan-cli history --json shows it.
    json LastAttempt() const {
        const ProgramRun run = RunCli({"history", "--json"}, Environment());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const json attempts = json::parse(run.out).at("attempts");
        return attempts.empty() ? json() : attempts[0];
    }

    bool ImageKept() const {
        return std::filesystem::exists(emulator.flashFile) &&
               ReadBytes(emulator.flashFile) == image;
    }

    TempDir folder;
    std::vector<std::uint8_t> image;
    std::string firmware;
    EmulatedDriveFiles emulator;
};

// Writes of blocks 0 to 7 in order, all taken, with failed writes of block 3 before its own.
std::vector<std::string> WithFailedBlock3(int failed, int status = 4) {
    std::vector<std::string> writes{"00:1", "01:1", "02:1"};
    writes.insert(writes.end(), static_cast<std::size_t>(failed), "03:" + std::to_string(status));
    for (const char* taken : {"03:1", "04:1", "05:1", "06:1", "07:1"}) {
        writes.push_back(taken);
    }
    return writes;
}

// A request the drive did not carry out is sent again, said on standard error and counted in the
// history, and the flash completes with the image whole.
TEST_F(CliFlashFaultTest, WhatTheDriveDidNotCarryOutIsSentAgain) {
    struct Case {
        const char* name;
        EmulatedDrive drive;
        std::string told;  // what standard error says of the repetition
        std::vector<std::string> writes;
    };
    const std::vector<Case> cases{
        {"unit attention at block 3", DriveWithBlockFault("unitAttention", 3),
         "the drive did not carry out block 3 (counted from 0) (" + std::string(UnitAttention) +
             "): sending it again (1 of 3)",
         WithFailedBlock3(1)},
        {"busy at block 3", DriveWithBlockFault("busy", 3),
         "the drive did not carry out block 3 (counted from 0) (" + std::string(Busy) +
             "): sending it again (1 of 3)",
         WithFailedBlock3(1)},
        {"unit attention at the readiness test", DriveResetBeforeReadiness(),
         "the drive did not carry out the readiness test (TEST UNIT READY) (" +
             std::string(UnitAttention) + "): sending it again (1 of 3)",
         WithFailedBlock3(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = Flash(c.drive);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, ResultMessage(result::FirmwareFlashed) + "\n");
        EXPECT_NE(run.err.find("morvellan-cli: " + std::string(Label) + ": " + c.told + "\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(BlockWrites(), c.writes);
        EXPECT_TRUE(ImageKept());
        const json attempt = LastAttempt();
        EXPECT_EQ(attempt["result"], "flashed");
        EXPECT_EQ(attempt["blocksWritten"], 8);
        EXPECT_EQ(attempt["repeated"], 1);
    }
}

// A drive that never carries the block out is given three more tries, then the flash stops
// there as at a refused block.
TEST_F(CliFlashFaultTest, AUnitAttentionOnEveryTryFailsTheBlockAfterThreeRepetitions) {
    const ProgramRun run = Flash(DriveWithBlockFault("unitAttention", 3, 4));
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.out, std::string(Label) + ": " + ResultMessage(result::FlashFailed) +
                           "\nThe drive accepted 3 of 8 blocks. " + PartialFlashAdvice + "\n");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::string line = "block 3 (counted from 0) (" + std::string(UnitAttention) +
                                 "): sending it again (" + std::to_string(attempt) + " of 3)\n";
        EXPECT_NE(run.err.find(line), std::string::npos) << line << " in\n" << run.err;
    }
    EXPECT_EQ(run.err.find("(4 of 3)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the drive refused block 3 of 8 (counted from 0, after accepting 3 "
                           "blocks): " +
                           std::string(UnitAttention) + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(BlockWrites(),
              (std::vector<std::string>{"00:1", "01:1", "02:1", "03:4", "03:4", "03:4", "03:4"}));
    EXPECT_FALSE(ImageKept());
    const json attempt = LastAttempt();
    EXPECT_EQ(attempt["result"], "blockFailed");
    EXPECT_EQ(attempt["blocksWritten"], 3);
    EXPECT_EQ(attempt["repeated"], 3);
}

// The block write's time limit is --timeout's: a drive that takes the block and never answers
// ends the flash after it, in words that say so.
TEST_F(CliFlashFaultTest, AHungBlockEndsTheFlashAtTheTimeout) {
    const ProgramRun run = Flash(DriveWithBlockFault("hang", 3), {"--timeout", "2"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.out, std::string(Label) + ": " + ResultMessage(result::FlashFailed) +
                           "\nThe drive accepted 3 of 8 blocks. " + PartialFlashAdvice + "\n");
    EXPECT_NE(run.err.find("block 3 of 8 (counted from 0, after accepting 3 blocks): the drive did "
                           "not answer within 2 s (host adapter status 0x0B)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(BlockWrites(), (std::vector<std::string>{"00:1", "01:1", "02:1", "03:4"}));
    const json attempt = LastAttempt();
    EXPECT_EQ(attempt["result"], "blockFailed");
    EXPECT_EQ(attempt["blocksWritten"], 3);
    EXPECT_EQ(attempt["repeated"], 0);
}

// A drive that takes the last block and is gone before it answers may be starting its new
// firmware: that is told apart from a refused block, and not as a partial flash. Gone after an
// earlier block, it is a failed block as ever.
TEST_F(CliFlashFaultTest, ADriveThatVanishesAfterTheLastBlockIsNotAFailedBlock) {
    struct Case {
        const char* name;
        int block;
        std::string out;
        std::string detail;  // on standard error
        std::string result;
        int blocksWritten;
        bool imageKept;
        std::string reminder;  // under the attempt in morvellan-cli history
    };
    const std::string noStatus =
        "no sense data; ASPI status 0x04 (error), host adapter status 0x11, target status 0x00 "
        "(good)";
    const std::vector<Case> cases{
        {"after the last block", 7, std::string(LastBlockUnansweredText) + "\n",
         "the drive took the last block, 8 of 8, and gave no answer: " + noStatus,
         "lastBlockUnanswered", 7, true, LastBlockUnansweredText},
        {"after block 3", 3,
         std::string(Label) + ": " + ResultMessage(result::FlashFailed) +
             "\nThe drive accepted 3 of 8 blocks. " + PartialFlashAdvice + "\n",
         "the drive refused block 3 of 8 (counted from 0, after accepting 3 blocks): " + noStatus,
         "blockFailed", 3, false,
         std::string("The block writes had begun and the flash did not complete. ") +
             PartialFlashAdvice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = Flash(DriveWithBlockFault("vanish", c.block));
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(run.err.find(std::string(Label) + ": " + c.detail + "\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(BlockWrites().size(), static_cast<std::size_t>(c.block + 1));
        EXPECT_EQ(ImageKept(), c.imageKept);
        const json attempt = LastAttempt();
        EXPECT_EQ(attempt["result"], c.result);
        EXPECT_EQ(attempt["blocksWritten"], c.blocksWritten);
        EXPECT_EQ(attempt["writesBegan"], true);
        const ProgramRun history = RunCli({"history"}, Environment());
        EXPECT_NE(history.out.find("\n    " + c.reminder + "\n"), std::string::npos) << history.out;
    }
}

// A block that takes long: the program says it waits and that the computer must stay on, and
// the flash completes.
TEST_F(CliFlashFaultTest, ASlowBlockIsWaitedForAndSaidSo) {
    EmulatedDrive drive;
    drive.blockFault = {{"kind", "slow"}, {"block", 2}, {"ms", 10500}};
    const ProgramRun run = Flash(drive);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ImageKept());
    EXPECT_NE(run.err.find("morvellan-cli: " + std::string(Label) +
                           ": waiting for the drive to take block 2 of 8 (counted from 0) for 10 "
                           "s now; do not power off or restart the computer while it works.\n"),
              std::string::npos)
        << run.err;
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever becomes of the program's output, the flash reaches the drive whole and its result
// comes: closed standard descriptors take nothing of the drive's, and a standard error nobody
// reads holds nothing up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"

using nlohmann::json;

namespace {

class CliFlashOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        image = fwtest::RandomImage(255, 9);
        firmware = folder.Write("fw.cvt",
                                fwtest::Cvt(fwtest::Header("BENQ DVD DD DW1640", "T001"), image));
        emulator = WriteEmulatedDrive(folder, {});
        options.env = {{"MORVELLAN_EMULATOR", emulator.config},
                       {"XDG_STATE_HOME", folder.File("state")},
                       {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder.File("no-bus")}};
    }

    // Runs the flash through sh, which first does what redirections says to the descriptors.
    ProgramRun FlashThroughShell(const std::string& redirections) {
        return RunProgram(
            "/bin/sh",
            {"-c", "exec timeout 40 \"$0\" flash --drive 0:0:0 --yes --json \"$1\" " + redirections,
             MORVELLAN_CLI, firmware},
            options);
    }

    TempDir folder;
    std::vector<std::uint8_t> image;
    std::string firmware;
    EmulatedDriveFiles emulator;
    ProgramOptions options;
};

// Without standard output and error the first files the program opens would take their numbers,
// and the progress lines would go into them: into the drive's node, or the emulator's transcript.
TEST_F(CliFlashOutputTest, ClosedStandardDescriptorsReceiveNothingOfTheDrives) {
    const ProgramRun run = FlashThroughShell("<&- >&- 2>&-");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);
    const std::vector<std::string> lines = ReadLines(emulator.transcript);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        const json request = json::parse(line, nullptr, false);
        EXPECT_TRUE(request.is_object() && request.contains("request")) << line;
    }
}

// A standard error that nobody reads (a pipe with little room left, never drained) must not stop
// the flash between two blocks, nor keep back its result.
TEST_F(CliFlashOutputTest, UnreadStandardErrorHoldsNothingUp) {
    const std::string fifo = folder.File("stderr.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The pipe, opened both ways so that nothing waits for a reader, left with 4 KiB of room:
    // less than the progress lines of 255 blocks.
    const ProgramRun run = RunProgram(
        "/bin/sh",
        {"-c",
         "exec 3<>\"$2\"; head -c 61440 /dev/zero >&3; exec timeout 40 \"$0\" flash --drive 0:0:0 "
         "--yes --json \"$1\" 2>&3",
         MORVELLAN_CLI, firmware, fifo},
        options);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(json::parse(run.out)["flashed"], true);
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);
}

}  // namespace

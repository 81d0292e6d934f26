// SPDX-License-Identifier: GPL-3.0-or-later
// morvellan-cli flash --dry-run: every step of a flash up to its first block write, on the drive
// itself, and nothing that could change it; no question, and nothing in the history.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "CliRun.h"
#include "tests/support/DriveFaults.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/FlashCommands.h"

using nlohmann::json;

namespace {

class CliDryRunTest : public ::testing::Test {
  protected:
    ProgramRun DryRun(const EmulatedDrive& drive, const std::string& model = "DVD DD DW1640") {
        firmware = folder.Write(
            "fw.cvt", fwtest::Cvt(fwtest::Header(model, "T001"), fwtest::RandomImage(4, 3)));
        emulator = WriteEmulatedDrive(folder, drive);
        // Standard input is no terminal and no --yes is given: a dry run asks nothing.
        return RunCli({"flash", "--dry-run", "--json", "--drive", "0:0:0", firmware},
                      {{"MORVELLAN_EMULATOR", emulator.config},
                       {"XDG_STATE_HOME", folder.File("state")},
                       {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder.File("no-bus")}});
    }

    // What reached the drive after the scan: "hold", "release" and the CDBs.
    std::vector<std::string> AfterTheScan() const {
        std::vector<std::string> seen;
        bool scanned = false;
        for (const json& request : ReadTranscript(emulator.transcript)) {
            const std::string kind = request["request"];
            if (kind == "hold") {
                scanned = true;
            }
            if (scanned) {
                seen.push_back(kind == "exec" ? request["cdb"].get<std::string>() : kind);
            }
        }
        return seen;
    }

    TempDir folder;
    std::string firmware;
    EmulatedDriveFiles emulator;
};

TEST_F(CliDryRunTest, GoesUpToTheFirstBlockWriteAndSendsNone) {
    const ProgramRun run = DryRun({});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json result = json::parse(run.out);
    EXPECT_EQ(result["dryRun"], true);
    EXPECT_EQ(result["flashed"], false);
    EXPECT_EQ(result["blocksWritten"], 0);
    EXPECT_EQ(result["code"], nullptr);
    EXPECT_EQ(result["message"],
              "Dry run: every check before the first block write passed, so a flash of 4 blocks "
              "of DVD DD DW1640 [T001] into <0:0:0> - BENQ    DVD DD DW1640    [BSRB] would start "
              "now. Nothing was written to the drive.");
    // The hold taken and let go of around the flash's own checks, and no block write.
    EXPECT_EQ(AfterTheScan(), (std::vector<std::string>{"hold", TestUnitReadyCdb, VendorProbe1Cdb,
                                                        CapabilitiesCdb, "release"}));
    EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
    EXPECT_FALSE(std::filesystem::exists(folder.File("state/morvellan/history.jsonl")));
}

struct Refusal {
    const char* name;
    EmulatedDrive drive;
    std::string model;
    int exitCode;
    json code;
    std::vector<std::string> afterTheScan;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class CliDryRunRefusalTest : public CliDryRunTest, public ::testing::WithParamInterface<Refusal> {};

// The refusal a flash would meet, with its exit status, and no block write.
TEST_P(CliDryRunRefusalTest, EndsWithTheRefusalAFlashWouldMeet) {
    const Refusal& c = GetParam();
    const ProgramRun run = DryRun(c.drive, c.model);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const json result = json::parse(run.out);
    EXPECT_EQ(result["dryRun"], true);
    EXPECT_EQ(result["code"], c.code);
    EXPECT_EQ(AfterTheScan(), c.afterTheScan);
    EXPECT_FALSE(std::filesystem::exists(folder.File("state/morvellan/history.jsonl")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliDryRunRefusalTest,
    ::testing::Values(Refusal{"NotReady",
                              NotReadyDrive(),
                              "DVD DD DW1640",
                              1,
                              205,
                              {"hold", TestUnitReadyCdb, "release"}},
                      Refusal{"HeldByAnotherProgram",
                              DriveHoldRefused("in-use"),
                              "DVD DD DW1640",
                              1,
                              nullptr,
                              {"hold"}},
                      // Firmware for another model is refused before anything reaches the drive.
                      Refusal{"CrossFlash", {}, "DEMO - EMULATED ONLY", 2, nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

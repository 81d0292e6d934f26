// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliRun.h"
#include "tests/support/EmulatorConfig.h"
#include "tests/support/TempDir.h"

using nlohmann::json;

namespace {

// The emulator's own drives: LD_LIBRARY_PATH (set for these tests) selects the emulated library,
// and without MORVELLAN_EMULATOR it offers its built-in default.
const std::map<std::string, std::optional<std::string>> DefaultDrives = {
    {"MORVELLAN_EMULATOR", std::nullopt}};

std::map<std::string, std::optional<std::string>> EmulatorFile(const TempDir& dir,
                                                               const json& config) {
    return {{"MORVELLAN_EMULATOR", WriteEmulatorConfig(dir, config).config}};
}

TEST(ListJson, ListsTheDefaultDrivesInTableOrderWithTheirProbes) {
    ProgramRun run = RunCli({"list", "--json"}, DefaultDrives);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json drives = json::parse(run.out).at("drives");
    ASSERT_EQ(drives.size(), 3U) << run.out;

    struct Expected {
        int adapter, target, lun;
        bool compatible;
    };
    const Expected expected[] = {{0, 0, 0, true}, {0, 1, 0, false}, {1, 0, 0, true}};
    for (std::size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(drives[i].dump());
        EXPECT_EQ(drives[i]["index"], i);
        EXPECT_EQ(drives[i]["adapter"], expected[i].adapter);
        EXPECT_EQ(drives[i]["target"], expected[i].target);
        EXPECT_EQ(drives[i]["lun"], expected[i].lun);
        EXPECT_EQ(drives[i]["compatible"], expected[i].compatible);
        std::string text = drives[i]["text"];
        ASSERT_EQ(text.size(), 28U);
        EXPECT_EQ(text.starts_with("BENQ"), expected[i].compatible);
        // The label as the window's drive list shows it: the blanks kept, nothing trimmed.
        std::string address = "<" + std::to_string(expected[i].adapter) + ":" +
                              std::to_string(expected[i].target) + ":" +
                              std::to_string(expected[i].lun) + ">";
        EXPECT_EQ(drives[i]["label"],
                  address + " - " + text.substr(0, 24) + " [" + text.substr(24) + "]");
    }
    EXPECT_EQ(run.err, "");
}

TEST(ListJson, NoProbeSendsNoVendorCommand) {
    TempDir dir;
    json device = {{"target", 2},        {"lun", 3},
                   {"vendor", "BENQ"},   {"product", "DVD DD DW1640"},
                   {"revision", "BSLB"}, {"compatible", true}};
    const EmulatorFiles emulator =
        WriteEmulatorConfig(dir, {{"adapters", {{{"devices", {device}}}}}});

    ProgramRun run =
        RunCli({"list", "--json", "--no-probe"}, {{"MORVELLAN_EMULATOR", emulator.config}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json drives = json::parse(run.out).at("drives");
    ASSERT_EQ(drives.size(), 1U);
    EXPECT_EQ(drives[0]["target"], 2);
    EXPECT_EQ(drives[0]["lun"], 3);
    EXPECT_TRUE(drives[0]["compatible"].is_null());

    int commands = 0;
    for (const json& request : ReadTranscript(emulator.transcript)) {
        if (request["request"] == "exec") {
            ++commands;
            EXPECT_EQ(request["cdb"].get<std::string>().substr(0, 2), "12") << request.dump();
        }
    }
    EXPECT_EQ(commands, 1) << "one INQUIRY and nothing else";
}

TEST(ListJson, InquiryBytesAboveAsciiBecomeTheirLatin1Characters) {
    TempDir dir;
    const std::string vendor = "LAUF\xC4\xD6\xDC ";
    const std::string product = "DVD \xE9\xFF" + std::string(10, ' ');
    const std::string revision =
        "R\xB2"
        "01";
    const std::string vendorUtf8 = "LAUF\u00c4\u00d6\u00dc ";
    const std::string productUtf8 = "DVD \u00e9\u00ff" + std::string(10, ' ');
    const std::string revisionUtf8 =
        "R\u00b2"
        "01";
    // A zero byte ends the text.
    const std::string cut = std::string("SHORTVENDOR") + '\0' + std::string(16, 'x');
    json config = {
        {"adapters",
         {{{"devices",
            {{{"target", 0}, {"lun", 0}, {"inquiryHex", InquiryHex(vendor + product + revision)}},
             {{"target", 1}, {"lun", 0}, {"inquiryHex", InquiryHex(cut)}}}}}}}};

    ProgramRun run = RunCli({"list", "--json", "--no-probe"}, EmulatorFile(dir, config));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json drives = json::parse(run.out).at("drives");
    ASSERT_EQ(drives.size(), 2U);
    EXPECT_EQ(drives[0]["text"], vendorUtf8 + productUtf8 + revisionUtf8);
    EXPECT_EQ(drives[0]["label"],
              "<0:0:0> - " + vendorUtf8 + productUtf8 + " [" + revisionUtf8 + "]");
    EXPECT_EQ(drives[1]["text"], "SHORTVENDOR");
    EXPECT_EQ(drives[1]["label"], "<0:1:0> - SHORTVENDOR [NDOR]");

    // As text, the bytes are printed as the drive sent them.
    ProgramRun text = RunCli({"list", "--no-probe"}, EmulatorFile(dir, config));
    EXPECT_NE(text.out.find(vendor + product + " [" + revision + "]"), std::string::npos)
        << text.out;
}

TEST(ListText, MarksEachDriveCompatibleOrNot) {
    ProgramRun run = RunCli({"list"}, DefaultDrives);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 3U) << run.out;
    EXPECT_TRUE(rows[0].starts_with("0  <0:0:0> - BENQ")) << rows[0];
    EXPECT_TRUE(rows[0].ends_with("]  compatible")) << rows[0];
    EXPECT_TRUE(rows[1].ends_with("]  not compatible")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("2  <1:0:0> - BENQ")) << rows[2];
    EXPECT_TRUE(rows[2].ends_with("]  compatible")) << rows[2];
}

struct ScanCase {
    std::string label;
    json adapters;
    int exitCode;
    std::size_t drives;
    std::string stderrText;  // exactly, after the program's messages
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.label;
}

class ListScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ListScan, ExitStatusSaysWhetherTheDrivesCouldBeListed) {
    const ScanCase& c = GetParam();
    TempDir dir;
    json device = {{"target", 0}, {"lun", 0}, {"vendor", "BENQ"}, {"compatible", true}};
    json adapters = c.adapters;
    for (json& adapter : adapters) {
        if (!adapter.contains("devices")) {
            adapter["devices"] = json::array({device});
        }
    }

    ProgramRun run = RunCli({"list", "--json"}, EmulatorFile(dir, {{"adapters", adapters}}));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.stderrText);
    if (c.exitCode == 0) {
        EXPECT_EQ(json::parse(run.out).at("drives").size(), c.drives) << run.out;
    } else {
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, ListScan,
    testing::Values(
        ScanCase{"no_adapter", json::array(), 0, 0, ""},
        ScanCase{"adapter_without_drive", json::array({{{"devices", json::array()}}}), 0, 0, ""},
        // A second adapter that fails its inquiry is skipped; the first one's drive is listed.
        ScanCase{"second_adapter_fails", json::array({json::object(), {{"inquiryFails", true}}}), 0,
                 1, "Inquiry Failed\n"},
        // Without the first inquiry there is no drive table: not an empty list.
        ScanCase{"first_adapter_fails", json::array({{{"inquiryFails", true}}}), 1, 0,
                 "Host adapter inquiry failed.\n"}),
    [](const auto& info) { return info.param.label; });

TEST(ListWithoutAspi, SaysTheLibraryCouldNotBeLoaded) {
    TempDir empty;
    for (const char* format : {"--json", "--no-probe"}) {
        ProgramRun run = RunCli({"list", format}, {{"LD_LIBRARY_PATH", empty.Path()}});
        EXPECT_EQ(run.exitCode, 1) << format;
        EXPECT_EQ(run.err, "LoadLibrary(WNASPI32.DLL) Failed.\n") << format;
        EXPECT_EQ(run.out, "") << format;
    }
}

// Real drives take vendor commands only from root. A probe the system refuses is not a drive
// that failed it, so the drives are listed unprobed, with a word on what to do.
TEST(ListWithoutVendorRight, ListsTheDrivesUnprobedAndSaysWhy) {
    TempDir dir;
    const std::string vendorLog = dir.File("vendor.log");
    const std::map<std::string, std::optional<std::string>> rootOnly = {
        {"LD_LIBRARY_PATH", MORVELLAN_ROOT_ONLY_ASPI_DIR}, {"FAKE_ASPI_LOG", vendorLog}};

    ProgramRun run = RunCli({"list", "--json"}, rootOnly);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json drives = json::parse(run.out).at("drives");
    ASSERT_EQ(drives.size(), 1U) << run.out;
    EXPECT_EQ(drives[0]["text"], "BENQ    DVD DD DW1640   BSRB");
    EXPECT_TRUE(drives[0]["compatible"].is_null());
    EXPECT_NE(run.err.find("root (sudo)"), std::string::npos) << run.err;
    EXPECT_FALSE(std::ifstream(vendorLog).good()) << "a vendor command was sent";

    ProgramRun unprobed = RunCli({"list", "--no-probe"}, rootOnly);
    EXPECT_EQ(unprobed.exitCode, 0);
    EXPECT_EQ(unprobed.err, "");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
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

const std::string BuiltInLine = "morvellan emulator: built-in emulated drives\n";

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
        // A rehearsal says it is one: in the product text and in the marker.
        EXPECT_EQ(text.substr(8, 9), "EMULATED ");
        EXPECT_EQ(drives[i]["emulated"], true);
        for (const char* unknown : {"host", "channel", "sgNode", "blockNode"}) {
            EXPECT_TRUE(drives[i][unknown].is_null()) << unknown;
        }
        // The label as the window's drive list shows it: the blanks kept, nothing trimmed.
        std::string address = "<" + std::to_string(expected[i].adapter) + ":" +
                              std::to_string(expected[i].target) + ":" +
                              std::to_string(expected[i].lun) + ">";
        EXPECT_EQ(drives[i]["label"],
                  address + " - " + text.substr(0, 24) + " [" + text.substr(24) + "]");
    }
    // The identification's fields on their own, without the blanks that pad them.
    EXPECT_EQ(drives[1]["vendor"], "HL-DT-ST");
    EXPECT_EQ(drives[1]["product"], "EMULATED GSA4167");
    EXPECT_EQ(drives[1]["revision"], "DL11");
    EXPECT_EQ(drives[0]["vendor"], "BENQ");
    EXPECT_EQ(drives[0]["product"], "EMULATED DW1670");
    EXPECT_EQ(run.err, BuiltInLine);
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
    EXPECT_EQ(drives[1]["vendor"], "SHORTVEN");
    EXPECT_EQ(drives[1]["product"], "DOR");
    EXPECT_EQ(drives[1]["revision"], "");

    // As text, they are escaped: which characters they are depends on the terminal.
    ProgramRun text = RunCli({"list", "--no-probe"}, EmulatorFile(dir, config));
    EXPECT_NE(text.out.find("LAUF\\xc4\\xd6\\xdc DVD \\xe9\\xff           [R\\xb201]"),
              std::string::npos)
        << text.out;
}

// A drive text that carries escape sequences reaches JSON whole and the terminal escaped.
TEST(ListText, EscapesControlBytesOfTheDriveText) {
    TempDir dir;
    const std::string vendor = "EVIL\x1b[2J";                              // clears the screen
    const std::string product = "\x1b]0;owned\x07" + std::string(6, ' ');  // sets the title
    const std::string revision =
        "\x9b"
        "31m";
    json config = {{"adapters",
                    {{{"devices",
                       {{{"target", 0},
                         {"lun", 0},
                         {"inquiryHex", InquiryHex(vendor + product + revision)}}}}}}}};

    ProgramRun text = RunCli({"list", "--no-probe"}, EmulatorFile(dir, config));
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out,
              "0  <0:0:0> - EVIL\\x1b[2J \\x1b]0;owned\\x07       [\\x9b31m]  emulated\n");

    ProgramRun js = RunCli({"list", "--json", "--no-probe"}, EmulatorFile(dir, config));
    ASSERT_EQ(js.exitCode, 0) << js.err;
    EXPECT_EQ(json::parse(js.out)["drives"][0]["text"], vendor + product + "\u009b31m");
}

TEST(ListText, MarksEachDriveCompatibleOrNot) {
    ProgramRun run = RunCli({"list"}, DefaultDrives);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "0  <0:0:0> - BENQ    EMULATED DW1670  [BSLB]  emulated  compatible",
                        // A vendor that fills its eight characters is kept apart from the
                        // product by a blank, which the window's label does not have.
                        "1  <0:1:0> - HL-DT-ST EMULATED GSA4167 [DL11]  emulated  not compatible",
                        "2  <1:0:0> - BENQ    EMULATED DW1655  [BCIB]  emulated  compatible"}));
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

    const std::map<std::string, std::optional<std::string>> env =
        EmulatorFile(dir, {{"adapters", adapters}});
    ProgramRun run = RunCli({"list", "--json"}, env);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, "morvellan emulator: emulated drives from " + *env.at("MORVELLAN_EMULATOR") +
                           "\n" + c.stderrText);
    if (c.exitCode == 0) {
        EXPECT_EQ(json::parse(run.out).at("drives").size(), c.drives) << run.out;
    } else {
        // A script reading the JSON learns of the failure there too.
        EXPECT_EQ(json::parse(run.out), json({{"error", "Host adapter inquiry failed."}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, ListScan,
    testing::Values(
        ScanCase{"no_adapter", json::array(), 0, 0, ""},
        ScanCase{"adapter_without_drive", json::array({{{"devices", json::array()}}}), 0, 0, ""},
        // A second adapter that fails its inquiry is skipped; the first one's drive is listed.
        ScanCase{"second_adapter_fails", json::array({json::object(), {{"inquiryFails", true}}}), 0,
                 1, "morvellan-cli: Inquiry Failed\n"},
        // Without the first inquiry there is no drive table: not an empty list.
        ScanCase{"first_adapter_fails", json::array({{{"inquiryFails", true}}}), 1, 0,
                 "morvellan-cli: Host adapter inquiry failed.\n"}),
    [](const auto& info) { return info.param.label; });

TEST(ListWithoutAspi, SaysTheLibraryCouldNotBeLoadedAndWhatToDo) {
    // A copy of the program in a folder of its own, as an installation that lost its library:
    // the build's program would find the Linux library through its RUNPATH.
    TempDir installed;
    std::filesystem::create_directory(installed.File("bin"));
    const std::string program = installed.File("bin/morvellan-cli");
    std::filesystem::copy_file(MORVELLAN_CLI, program);
    TempDir empty;
    ProgramOptions options;
    options.env = {{"LD_LIBRARY_PATH", empty.Path()}};

    // The fixed words, then the loader's own reason and what to do.
    ProgramRun text = RunProgram(program, {"list", "--no-probe"}, options);
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.err,
              "morvellan-cli: LoadLibrary(WNASPI32.DLL) Failed.  libwnaspi32.so: cannot open "
              "shared object file: No such file or directory  Reinstall Morvellan: its drive "
              "library, libwnaspi32.so, belongs in the lib/morvellan folder beside the program's "
              "own. For the emulated drives, name their folder in LD_LIBRARY_PATH "
              "(build/aspi/emulator in a build tree, /usr/lib/morvellan/emulator where "
              "installed).\n");
    EXPECT_EQ(text.out, "");

    ProgramRun js = RunProgram(program, {"list", "--json"}, options);
    EXPECT_EQ(js.exitCode, 1);
    EXPECT_EQ(js.err, text.err);
    EXPECT_EQ(js.out,
              "{\"error\":\"LoadLibrary(WNASPI32.DLL) Failed.\\n\\nlibwnaspi32.so: cannot open "
              "shared object file: No such file or directory\\n\\nReinstall Morvellan: its drive "
              "library, libwnaspi32.so, belongs in the lib/morvellan folder beside the program's "
              "own. For the emulated drives, name their folder in LD_LIBRARY_PATH "
              "(build/aspi/emulator in a build tree, /usr/lib/morvellan/emulator where "
              "installed).\"}\n");
}

// A probe the system refuses is not a drive that failed it, so the drives are listed unprobed,
// with a word on what gives the right, root last.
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
    EXPECT_EQ(run.err.rfind("morvellan-cli: Not allowed to send vendor commands", 0), 0U)
        << run.err;
    const std::size_t session = run.err.find("getfacl /dev/sg");
    const std::size_t root = run.err.find("as root:  sudo morvellan-cli list\n");
    EXPECT_NE(session, std::string::npos) << run.err;
    EXPECT_NE(root, std::string::npos) << run.err;
    EXPECT_LT(session, root) << run.err;
    EXPECT_FALSE(std::ifstream(vendorLog).good()) << "a vendor command was sent";

    ProgramRun unprobed = RunCli({"list", "--no-probe"}, rootOnly);
    EXPECT_EQ(unprobed.exitCode, 0);
    EXPECT_EQ(unprobed.err, "");
}

// A library that knows where its drives sit (as the Linux one does) gets them shown as lsscsi
// shows them; this one has [2:0:0:0] with an sg node and no block node.
TEST(ListLocation, ShowsHostChannelTargetLunAndTheDeviceNodes) {
    const std::map<std::string, std::optional<std::string>> located = {
        {"LD_LIBRARY_PATH", MORVELLAN_ROOT_ONLY_ASPI_DIR}};
    ProgramRun js = RunCli({"list", "--json", "--no-probe"}, located);
    ASSERT_EQ(js.exitCode, 0) << js.err;
    const json drive = json::parse(js.out).at("drives").at(0);
    EXPECT_EQ(drive["emulated"], false);
    EXPECT_EQ(drive["host"], 2);
    EXPECT_EQ(drive["channel"], 0);
    EXPECT_EQ(drive["target"], 0);
    EXPECT_EQ(drive["lun"], 0);
    EXPECT_EQ(drive["sgNode"], "/dev/sg1");
    EXPECT_TRUE(drive["blockNode"].is_null());

    ProgramRun text = RunCli({"list", "--no-probe"}, located);
    EXPECT_EQ(text.out, "0  <0:0:0> - BENQ    DVD DD DW1640    [BSRB]  [2:0:0:0]  -  /dev/sg1\n");
}

// -v shows each SCSI request on standard error as sg3_utils' tools do; the report is unchanged.
TEST(ListVerbose, ShowsEachRequestsCdbStatusAndSense) {
    TempDir dir;
    json config = {{"adapters",
                    {{{"devices",
                       {{{"target", 0}, {"lun", 0}, {"vendor", "BENQ"}, {"compatible", true}},
                        {{"target", 1}, {"lun", 0}, {"vendor", "OTHER"}}}}}}}};
    const auto env = EmulatorFile(dir, config);
    ProgramRun quiet = RunCli({"list"}, env);
    ProgramRun run = RunCli({"-v", "list"}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, quiet.out);

    std::istringstream lines(run.err);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line);
    }
    const std::string good =
        "good; ASPI status 0x01, host adapter status 0x00, target status 0x00 (good)";
    const std::vector<std::string> expected = {
        "morvellan emulator: emulated drives from " + *env.at("MORVELLAN_EMULATOR"),
        "morvellan-cli:     <0:0:0> inquiry cdb: [12 00 00 00 ff 00], data in: 255 bytes",
        "morvellan-cli:     <0:0:0> inquiry: " + good,
        "morvellan-cli:     <0:1:0> inquiry cdb: [12 00 00 00 ff 00], data in: 255 bytes",
        "morvellan-cli:     <0:1:0> inquiry: " + good,
        "morvellan-cli:     <0:0:0> vendor identification probe cdb: [fd f1 42 45 4e 51 00 00 00 "
        "00 00 00]",
        "morvellan-cli:     <0:0:0> vendor identification probe: " + good,
        "morvellan-cli:     <0:0:0> vendor identification probe cdb: [fd f2 42 45 4e 51 00 00 00 "
        "00 00 00]",
        "morvellan-cli:     <0:0:0> vendor identification probe: " + good,
        "morvellan-cli:     <0:1:0> vendor identification probe cdb: [fd f1 42 45 4e 51 00 00 00 "
        "00 00 00]",
        "morvellan-cli:     <0:1:0> vendor identification probe: error; ASPI status 0x04, host "
        "adapter status 0x00, target status 0x02 (check condition)",
        "morvellan-cli:     <0:1:0> vendor identification probe: sense key 0x5 (Illegal "
        "Request), ASC 0x20, ASCQ 0x00 (Invalid command operation code); sense buffer: 70 00 05 "
        "00 00 00 00 0a 00 00 00 00 20 00",
    };
    EXPECT_EQ(rows, expected) << run.err;

    // The option is taken after the command too.
    EXPECT_EQ(RunCli({"list", "-v"}, env).err, run.err);
}

}  // namespace

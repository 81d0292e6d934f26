// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/emulator/EmulatorHarness.h"
#include "tests/support/Files.h"
#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace emulator_test {
namespace {

using aspi::BYTE;

// Loads the emulator library with broken and sound configuration files and checks what it says on
// standard error, the support info word it returns, and which adapters and devices requests then
// find. The faults are rows of one table run through one parameterized test, so a new fault is
// normally one more string and one more row. A test that needs a file writes it into its own
// TempDir, declared before the EmulatorLibrary so that the folder outlives the library. The last
// tests look at the library as a shared object: whether it unloads, what it exports and which
// libraries it needs.
struct ConfigFault {
    const char* name;
    const char* text;  // nullptr: the file does not exist
    const char* fault;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ConfigFault& c, std::ostream* out) {
    *out << c.name;
}

class BadConfiguration : public testing::TestWithParam<ConfigFault> {};

// The row's text becomes the file, and its fault need only be part of the message, so a row can
// check the end of a message without its path.
TEST_P(BadConfiguration, IsReportedOnceWithFileAndFaultAndOffersNoAdapters) {
    TempDir dir;
    const auto file = dir.File("drives.json");
    // With no text the file is never written, but the library is still given its path: that is the
    // missing-file case.
    if (GetParam().text != nullptr) {
        WriteFile(file, GetParam().text);
    }
    EmulatorLibrary library(file);

    EXPECT_NE(library.loadMessages.find(file), std::string::npos) << library.loadMessages;
    EXPECT_NE(library.loadMessages.find(GetParam().fault), std::string::npos)
        << library.loadMessages;
    // Counting line ends catches a fault that is reported twice, or followed by a second one,
    // which the two searches above would let pass.
    EXPECT_EQ(std::count(library.loadMessages.begin(), library.loadMessages.end(), '\n'), 1)
        << library.loadMessages;
    // The status sits in the second byte and the adapter count in the lowest, so the shifted
    // status alone also demands a count of 0.
    EXPECT_EQ(library.supportInfo, static_cast<aspi::DWORD>(aspi::SS_NO_ADAPTERS) << 8);

    // Adapter 0 does not exist here, yet the inquiry completes, since it is also how a caller
    // learns the count; only the request for a device on that adapter is refused.
    aspi::SRB_HAInquiry inquiry = HaInquiry(0);
    library.Send(&inquiry);
    EXPECT_EQ(inquiry.SRB_Status, aspi::SS_COMP);
    EXPECT_EQ(inquiry.HA_Count, 0);
    aspi::SRB_GDEVBlock type = DevType(0, 1, 0);
    library.Send(&type);
    EXPECT_EQ(type.SRB_Status, aspi::SS_INVALID_HA);
}

// A valid address for the rows to extend: each appends its key with a leading comma, so that key
// is the only fault in the file.
constexpr const char* drive = R"("target": 1, "lun": 0)";

// The device is the first of the first adapter, which is why the expected messages name
// adapters[0].devices[0].
std::string OneDevice(const std::string& keys) {
    return R"({"adapters": [{"devices": [{)" + keys + "}]}]}";
}

// These strings live at namespace scope because the rows below keep only the c_str() pointers: a
// temporary would be gone before the test reads it.
const std::string unknownDeviceKey = OneDevice(std::string(drive) + R"(, "vendr": "BENQ")");
// Nine characters, one more than the vendor field takes.
const std::string longVendor = OneDevice(std::string(drive) + R"(, "vendor": "BENQBENQB")");
const std::string oddHex = OneDevice(std::string(drive) + R"(, "inquiryHex": "051")");
// The bad digit is the third character, and the message counts from 0, hence "position 2" in its
// row.
const std::string badHex = OneDevice(std::string(drive) + R"(, "inquiryHex": "05g0")");
const std::string shortSense = OneDevice(std::string(drive) + R"(, "turSense": [2, 58])");
const std::string bothTur =
    OneDevice(std::string(drive) + R"(, "turSense": [2, 58, 0], "turFailsWithoutSense": true)");
std::string Fault(const std::string& keys) {
    return OneDevice(std::string(drive) + R"(, "blockFault": {)" + keys + "}");
}
const std::string unknownFault = Fault(R"("kind": "reset", "block": 1)");
const std::string faultWithoutBlock = Fault(R"("kind": "hang")");
// One past the highest block number accepted, 254.
const std::string faultAfterTheLastBlock = Fault(R"("kind": "hang", "block": 255)");
const std::string slowWithoutTime = Fault(R"("kind": "slow", "block": 1)");
const std::string timeOfAHang = Fault(R"("kind": "hang", "block": 1, "ms": 5)");
const std::string noTimes = Fault(R"("kind": "busy", "block": 1, "times": 0)");
const std::string unknownFaultKey = Fault(R"("kind": "busy", "block": 1, "once": true)");
const std::string turTimesAlone = OneDevice(std::string(drive) + R"(, "turSenseTimes": 1)");
const std::string stringTarget = OneDevice(R"("target": "1", "lun": 0)");
const std::string highTarget = OneDevice(R"("target": 16, "lun": 0)");
const std::string highLun = OneDevice(R"("target": 1, "lun": 8)");
const std::string negativeTarget = OneDevice(R"("target": -1, "lun": 0)");
const std::string fractionalPending = OneDevice(std::string(drive) + R"(, "pendingMs": 2.5)");
const std::string noLun = OneDevice(R"("target": 1)");
const std::string textBool = OneDevice(std::string(drive) + R"(, "compatible": "yes")");
// Both values are valid targets, so the repeated key is the only thing to report; a parser that
// kept just one of them would accept the file.
const std::string twiceTarget = OneDevice(R"("target": 0, "lun": 0, "target": 1)");
// Five characters that take ten bytes: too long for the 8-byte field, and said so in both.
const std::string wideVendor = OneDevice(std::string(drive) + R"(, "vendor": "ÉÉÉÉÉ")");
// Four characters but five bytes: the row expects the bad digit to be named, whole, and not an odd
// number of digits.
const std::string wideHex = OneDevice(std::string(drive) + R"(, "inquiryHex": "05é0")");
// A value shown in a message is cut after 40 characters, not inside one of these two-byte ones.
std::string Repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}
// The value is text where a number belongs, so the message quotes it, and it is long enough to be
// cut.
const std::string wideTarget =
    OneDevice(R"("lun": 0, "target": ")" + Repeated("\u00e9", 50) + R"(")");
// The opening quote counts as the first of the 40 characters, so 39 of the 50 letters remain. A
// cut after 40 bytes would fall inside the twentieth letter: 1 byte for the quote, 38 for nineteen
// letters, then half of the next.
const std::string wideTargetShown = "found a string (\"" + Repeated("\u00e9", 39) + "...)";

// The lambda at the end turns each row's name into the test's name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Emulator, BadConfiguration,
    testing::Values(
        ConfigFault{"MissingFile", nullptr, "cannot be opened: No such file or directory"},
        ConfigFault{"SyntaxError", R"({"adapters": [)", "JSON syntax error"},
        ConfigFault{"TopLevelNotAnObject", "[]", "top level: expected an object"},
        ConfigFault{"NoAdaptersKey", "{}", "top level: missing key \"adapters\""},
        ConfigFault{"UnknownTopLevelKey", R"({"adapters": [], "adapter": []})",
                    "top level: unknown key \"adapter\""},
        ConfigFault{"UnknownAdapterKey", R"({"adapters": [{"devices": [], "device": 1}]})",
                    "adapters[0]: unknown key \"device\""},
        ConfigFault{"UnknownDeviceKey", unknownDeviceKey.c_str(),
                    "adapters[0].devices[0]: unknown key \"vendr\""},
        ConfigFault{"AdaptersNotAnArray", R"({"adapters": {}})", "adapters: expected an array"},
        ConfigFault{"TargetAsText", stringTarget.c_str(),
                    "adapters[0].devices[0].target: expected a whole number, found a string"},
        ConfigFault{"TargetAbove15", highTarget.c_str(),
                    "adapters[0].devices[0].target: 16 is above 15"},
        ConfigFault{"LunAbove7", highLun.c_str(), "adapters[0].devices[0].lun: 8 is above 7"},
        ConfigFault{"NegativeTarget", negativeTarget.c_str(), "target: -1 is negative"},
        ConfigFault{"MissingLun", noLun.c_str(), "adapters[0].devices[0]: missing key \"lun\""},
        ConfigFault{"BoolAsText", textBool.c_str(),
                    "compatible: expected true or false, found a string"},
        ConfigFault{"FractionalPending", fractionalPending.c_str(),
                    "pendingMs: expected a whole number"},
        ConfigFault{"TwoDevicesAtOneAddress",
                    R"({"adapters": [{"devices": [{"target": 2, "lun": 0},
                                                 {"target": 2, "lun": 1},
                                                 {"target": 2, "lun": 0}]}]})",
                    "adapters[0].devices[2]: target 2, LUN 0 is already taken by devices[0]"},
        ConfigFault{"KeyTwiceInADevice", twiceTarget.c_str(),
                    "adapters[0].devices[0]: the key \"target\" appears twice"},
        ConfigFault{"KeyTwiceAtTopLevel", R"({"adapters": [], "adapters": []})",
                    "top level: the key \"adapters\" appears twice"},
        ConfigFault{"KeyTwiceInTheSecondAdapter",
                    R"({"adapters": [{"devices": [{"target": 0, "lun": 0}]},
                                     {"devices": [], "inquiryFails": true, "devices": []}]})",
                    "adapters[1]: the key \"devices\" appears twice"},
        ConfigFault{"VendorTooLong", longVendor.c_str(), "is longer than 8 characters"},
        ConfigFault{"VendorTooLongInBytes", wideVendor.c_str(),
                    "is 5 characters, but 10 bytes in UTF-8: longer than the 8 bytes the field "
                    "holds"},
        ConfigFault{"LongValueCutBetweenCharacters", wideTarget.c_str(), wideTargetShown.c_str()},
        ConfigFault{"InquiryHexOdd", oddHex.c_str(), "odd number of hex digits"},
        ConfigFault{"InquiryHexNotHex", badHex.c_str(), "'g' at position 2 is not a hex digit"},
        ConfigFault{"InquiryHexNotHexNorAscii", wideHex.c_str(),
                    "'\u00e9' at position 2 is not a hex digit"},
        ConfigFault{"TurSenseShort", shortSense.c_str(), "turSense: expected [key, asc, ascq]"},
        ConfigFault{"TurSenseAndNoSense", bothTur.c_str(), "exclude each other"},
        ConfigFault{"TurSenseTimesWithoutTurSense", turTimesAlone.c_str(),
                    "turSenseTimes: counts the answers of turSense, which is not given"},
        ConfigFault{"UnknownBlockFault", unknownFault.c_str(),
                    "blockFault.kind: expected \"unitAttention\", \"busy\", \"hang\", \"slow\" or "
                    "\"vanish\", found \"reset\""},
        ConfigFault{"BlockFaultWithoutBlock", faultWithoutBlock.c_str(),
                    "adapters[0].devices[0].blockFault: missing key \"block\""},
        ConfigFault{"BlockFaultAfterTheLastBlock", faultAfterTheLastBlock.c_str(),
                    "blockFault.block: 255 is above 254"},
        ConfigFault{"SlowBlockWithoutTime", slowWithoutTime.c_str(),
                    "blockFault: a slow block needs \"ms\", how long it takes"},
        ConfigFault{"TimeOfAHang", timeOfAHang.c_str(),
                    "blockFault.ms: only a slow block takes a time"},
        ConfigFault{"BlockFaultNoTimes", noTimes.c_str(),
                    "blockFault.times: 0 writes would show no fault"},
        ConfigFault{"UnknownBlockFaultKey", unknownFaultKey.c_str(),
                    "blockFault: unknown key \"once\""},
        ConfigFault{"SupportStatusAbove255", R"({"adapters": [], "supportStatus": 256})",
                    "supportStatus: 256 is above 255"},
        ConfigFault{"TranscriptInMissingFolder",
                    R"({"adapters": [], "transcript": "no/such/folder/t.jsonl"})",
                    "cannot be written: No such file or directory"}),
    [](const testing::TestParamInfo<ConfigFault>& info) { return info.param.name; });

// The named file goes to the terminal: its control bytes are escaped, not sent.
TEST(EmulatorConfiguration, TheLoadLineEscapesControlBytesInTheFileName) {
    TempDir dir;
    // A hex escape in a literal runs on as long as hex digits follow; here '[' and '.' end the two
    // escapes, so the name holds one byte of each.
    const std::string name = "drives\x1b[31m\x07.json";
    dir.Write(name, R"({"adapters": []})");
    EmulatorLibrary library(dir.File(name));
    // The doubled backslashes stand for visible text: each control byte comes out as four
    // printable characters, while "[31m" is ordinary text and stays as it is.
    EXPECT_EQ(library.loadMessages, "morvellan emulator: emulated drives from " + dir.Path() +
                                        "/drives\\x1b[31m\\x07.json\n");
    // Status byte 0x01 and no adapters: the odd name did not keep the file from loading.
    EXPECT_EQ(library.supportInfo, 0x0100U);
}

// Linux lets a directory be opened for reading and fails only the read, so the message differs
// from the "cannot be opened" of a missing file.
TEST(EmulatorConfiguration, ADirectoryIsAnUnreadableFile) {
    TempDir dir;
    EmulatorLibrary library(dir.File(""));
    EXPECT_NE(library.loadMessages.find("cannot be read: Is a directory"), std::string::npos)
        << library.loadMessages;
    EXPECT_EQ(library.supportInfo, static_cast<aspi::DWORD>(aspi::SS_NO_ADAPTERS) << 8);
}

// One sound configuration and the whole word expected for it: the status in the second byte, the
// number of adapters in the lowest.
struct SupportCase {
    const char* name;
    const char* text;
    aspi::DWORD supportInfo;
};

void PrintTo(const SupportCase& c, std::ostream* out) {
    *out << c.name;
}

class SupportInfo : public testing::TestWithParam<SupportCase> {};

TEST_P(SupportInfo, CarriesTheStatusByteAndTheAdapterCount) {
    TempDir dir;
    dir.Write("drives.json", GetParam().text);
    EmulatorLibrary library(dir.File("drives.json"));
    // Compared as a whole, not searched, so a warning beside the load line would fail the test.
    EXPECT_EQ(library.loadMessages,
              "morvellan emulator: emulated drives from " + dir.File("drives.json") + "\n");
    EXPECT_EQ(library.supportInfo, GetParam().supportInfo);

    aspi::SRB_HAInquiry inquiry = HaInquiry(0);
    library.Send(&inquiry);
    EXPECT_EQ(inquiry.SRB_Status, aspi::SS_COMP);
    // The count is given in two places, the low byte of the word and the inquiry's answer, and the
    // two must agree.
    EXPECT_EQ(inquiry.HA_Count, GetParam().supportInfo & 0xFF);
}

// The third row sets the status itself: 227 is 0xE3, and with one adapter the word is 0xE301. The
// adapter inquiry must still complete under that status.
INSTANTIATE_TEST_SUITE_P(
    Emulator, SupportInfo,
    testing::Values(
        SupportCase{"NoAdaptersStillComplete", R"({"adapters": []})", 0x0100},
        SupportCase{"ThreeAdapters",
                    R"({"adapters": [{"devices": []}, {"devices": []}, {"devices": []}]})", 0x0103},
        SupportCase{"StatusAsConfigured",
                    R"({"adapters": [{"devices": []}], "supportStatus": 227})", 0xE301}),
    [](const testing::TestParamInfo<SupportCase>& info) { return info.param.name; });

// The drives the demo and a rehearsal run on when no file is named. Their product texts say
// that they are emulated, in the vendor, product and revision fields a real drive fills.
TEST(EmulatorConfiguration, DefaultHasTwoAdaptersWithTwoBenqWritersAndAnotherMake) {
    // With no path the harness unsets the variable, so a value left in the environment cannot
    // replace the built-in drives.
    EmulatorLibrary library;
    EXPECT_EQ(library.loadMessages, "morvellan emulator: built-in emulated drives\n");
    EXPECT_EQ(library.supportInfo, 0x0102U);

    struct Expected {
        BYTE adapter;
        BYTE target;
        bool benq;
        std::string text;
    };
    for (const Expected& drive : {Expected{0, 0, true, "BENQ    EMULATED DW1670 BSLB"},
                                  Expected{0, 1, false, "HL-DT-STEMULATED GSA4167DL11"},
                                  Expected{1, 0, true, "BENQ    EMULATED DW1655 BCIB"}}) {
        // The casts make the address print as numbers; a BYTE would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int(drive.adapter) << ":" << int(drive.target));
        aspi::SRB_GDEVBlock type = DevType(drive.adapter, drive.target, 0);
        library.Send(&type);
        EXPECT_EQ(type.SRB_Status, aspi::SS_COMP);
        EXPECT_EQ(type.SRB_DeviceType, aspi::DTYPE_CDROM);

        ScsiCommand inquiry(drive.target, FlagsIn, InquiryCdb(), 6, 255);
        // The ScsiCommand constructor takes no adapter and leaves the field 0, so it has to be set
        // before Run.
        inquiry.srb.SRB_HaId = drive.adapter;
        EXPECT_EQ(inquiry.Run(library), aspi::SS_COMP);
        // Bytes 8 to 35 of the inquiry data are vendor (8), product (16) and revision (4), 28
        // characters padded with spaces, just as the texts above are.
        EXPECT_EQ(std::string(inquiry.buffer.begin() + 8, inquiry.buffer.begin() + 36), drive.text);

        // Six of the twelve command bytes are given; the rest stay 0 because the block starts
        // zeroed. Only the drives marked benq may complete the command.
        ScsiCommand probe(drive.target, FlagsNoData, {0xFD, 0xF1, 'B', 'E', 'N', 'Q'}, 12, 0);
        probe.srb.SRB_HaId = drive.adapter;
        EXPECT_EQ(probe.Run(library), drive.benq ? aspi::SS_COMP : aspi::SS_ERR);
    }
    // An empty address on an adapter that exists gives "no device", not the "invalid adapter" of a
    // failed configuration.
    aspi::SRB_GDEVBlock empty = DevType(0, 2, 0);
    library.Send(&empty);
    EXPECT_EQ(empty.SRB_Status, aspi::SS_NO_DEVICE);
}

// Each load reads MORVELLAN_EMULATOR again, which works only if unloading really unloads.
TEST(EmulatorLibraryLoading, UnloadsOnCloseAndRereadsTheConfigurationOnTheNextLoad) {
    TempDir dir;
    // The two files differ in their number of adapters, so a configuration kept from the first
    // load would show in the second word.
    dir.Write("one.json", R"({"adapters": [{"devices": []}]})");
    dir.Write("three.json", R"({"adapters": [{"devices": []}, {"devices": []}, {"devices": []}]})");
    {
        EmulatorLibrary library(dir.File("one.json"));
        EXPECT_EQ(library.supportInfo, 0x0101U);
        // Closed by hand so that IsLoaded can be asked before the next load; the destructor then
        // finds nothing left to close.
        library.Close();
        EXPECT_FALSE(EmulatorLibrary::IsLoaded());
    }
    EmulatorLibrary library(dir.File("three.json"));
    EXPECT_EQ(library.supportInfo, 0x0103U);
}

TEST(EmulatorLibraryLoading, ExportsTheEntryPointsAndNothingOfItsInsides) {
    EmulatorLibrary library;
    for (const char* name :
         {"GetASPI32SupportInfo", "SendASPI32Command", "GetASPI32Buffer", "FreeASPI32Buffer",
          "TranslateASPI32Address", "AspiCanSendVendorCommands", "AspiDrivesAreEmulated",
          "AspiSetRequestLimit"}) {
        EXPECT_NE(library.Symbol(name), nullptr) << name;
    }
    auto canSend = reinterpret_cast<aspi::AspiCanSendVendorCommandsFn>(
        library.Symbol("AspiCanSendVendorCommands"));
    EXPECT_EQ(canSend(), 1);
    auto emulated =
        reinterpret_cast<aspi::AspiDrivesAreEmulatedFn>(library.Symbol("AspiDrivesAreEmulated"));
    EXPECT_EQ(emulated(), 1);
    // Emulated drives have no place in the system's SCSI tree.
    EXPECT_EQ(library.Symbol(aspi::AspiGetDeviceIdentityName), nullptr);
    // The event and checksum code linked into the library must not bind to the host's copies.
    EXPECT_EQ(library.Symbol("_ZN6winapi8SetEventEPv"), nullptr);
    // The lookup compares mangled names literally, so these strings must follow any change of the
    // functions' signatures, or they would be absent whatever the library exports.
    EXPECT_EQ(library.Symbol("_Z15ImageChecksumOfPKhm"), nullptr);
}

// The library carries its own C++ runtime, whose exception reserve it frees when it is unloaded:
// bound to a shared runtime instead, that would free the reserve of the whole program.
TEST(EmulatorLibraryLoading, NeedsNoSharedCxxRuntime) {
    const ProgramRun dynamic = RunProgram("readelf", {"--dynamic", EMULATOR_LIBRARY});
    // Stops here if the tool fails: the searches for absent names would succeed on empty output.
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    // A library that must be listed shows that the list was really read, which gives the two
    // absences below their meaning.
    EXPECT_NE(dynamic.out.find("Shared library: [libc.so.6]"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("Shared library: [libstdc++"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("Shared library: [libgcc_s"), std::string::npos) << dynamic.out;
}

}  // namespace
}  // namespace emulator_test

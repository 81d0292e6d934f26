// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

using namespace fwtest;
using nlohmann::json;

namespace {

// Runs the program's info command on files made in a temporary folder and checks its exit status
// and what it prints. A table drives the JSON checks: each row holds what to put on disk and the
// report it should give, and one parameterized test creates it, runs the program and compares the
// reports whole. The remaining tests cover odd file names, the plain text form and control bytes
// in texts. They share one header and a one-block image, so a change to either must be carried
// into the checksum constant and the JSON written out by hand.
enum class Fixture { File, Missing, Directory };

// One row of the table. The label becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct InfoCase {
    std::string label;
    std::string fileName;
    // File writes the bytes below; Missing creates nothing and Directory makes a folder, so their
    // rows leave the bytes empty.
    Fixture fixture;
    Bytes bytes;
    int exitCode;
    // Every key but "file" (always the path given); for a failure of the file itself,
    // "message" is checked by messageHas instead.
    json expected;
    // When this is empty, "expected" must hold "message" itself, or the comparison of the whole
    // reports fails.
    std::string messageHas;
};

// The expected reports repeat this text as a literal, because a raw string can't refer to the
// constant: change both together.
const std::string Model = "DW1640 TEST";
const Bytes GoodHeader = Header(Model, "BSLB");

// One block of 0xFF bytes: its checksum is 0x00C0DD61.
const Bytes FullBlock(16384, 0xFF);
// The bad_checksum row stores 0x0000DD61, which has the same low 16 bits, so a comparison of those
// alone would wrongly accept it.
constexpr std::uint32_t FullBlockChecksum = 0x00C0DD61;

// The view's length leaves out a literal's closing zero: "MZ" gives 2 bytes, which with 5000 zeros
// makes the 5002 bytes that the no_marker row expects in its reason.
Bytes BytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// An updater with GoodHeader, followed by the rest of a program.
Bytes Updater(const Bytes& prefix, std::uint32_t stored, std::uint32_t sizeField,
              const Bytes& image) {
    // The size field and the stored checksum are given apart from the image, so a row can make
    // them disagree with it. Both have the same type, so swapped arguments would still compile.
    // The designated initializers must keep the order in which the struct declares its members.
    return Exe({.prefix = prefix,
                .header = GoodHeader,
                .image = image,
                .sizeField = sizeField,
                .stored = stored,
                .trailer = BytesOf("MZ-trailer")});
}

// Each row spells out the keys the load never reached as null, so the nulls show how far it got.
// With 16385 in the size field, the model, the marker offset (8, with no prefix) and the stored
// checksum are known, but the image size and computed checksum are not. The 16385 bytes are really
// there, so it is the size that is refused, not a short file. The tiny.cvt row uses the raw string
// delimiter x because its reason ends in a parenthesis and a quote, which would otherwise close
// the string early.
std::vector<InfoCase> InfoCases() {
    return {
        {"good_cvt", "good.cvt", Fixture::File, Cvt(GoodHeader, FullBlock, FullBlockChecksum), 0,
         json::parse(R"({"container":"cvt","code":100,"message":"Firmware loaded.","reason":null,
            "loaded":true,
            "model":"DW1640 TEST","version":"BSLB","imageSize":16384,"blockCount":1,
            "markerOffset":null,"storedChecksum":"00c0dd61","computedChecksum":"00c0dd61"})"),
         ""},
        // The extension is compared upper-cased; the marker ends 108 bytes into the file.
        {"good_exe", "Updater.Exe", Fixture::File,
         Updater(Bytes(100, 'M'), FullBlockChecksum, 16384, FullBlock), 0,
         json::parse(R"({"container":"exe","code":100,"message":"Firmware loaded.","reason":null,
            "loaded":true,
            "model":"DW1640 TEST","version":"BSLB","imageSize":16384,"blockCount":1,
            "markerOffset":108,"storedChecksum":"00c0dd61","computedChecksum":"00c0dd61"})"),
         ""},
        {"bad_checksum", "bad.cvt", Fixture::File, Cvt(GoodHeader, FullBlock, 0x0000DD61), 1,
         json::parse(R"({"container":"cvt","code":202,"message":"Checksums don't match.",
            "reason":"the image sums to 00c0dd61, the file stores 0000dd61",
            "loaded":false,"model":"DW1640 TEST","version":"BSLB","imageSize":16384,
            "blockCount":1,"markerOffset":null,"storedChecksum":"0000dd61",
            "computedChecksum":"00c0dd61"})"),
         ""},
        // A size field that is not a whole number of blocks: the header was read, no image.
        {"size_not_whole_blocks", "odd.exe", Fixture::File,
         Updater({}, FullBlockChecksum, 16385, Concat({FullBlock, BytesOf("x")})), 1,
         json::parse(R"({"container":"exe","code":201,
            "message":"Can't load firmware into memory.","reason":"the size field asks for 16385 bytes, which is not a whole number of 16384-byte blocks",
            "loaded":false,"model":"DW1640 TEST",
            "version":"BSLB","imageSize":null,"blockCount":null,"markerOffset":8,
            "storedChecksum":"00c0dd61","computedChecksum":null})"),
         ""},
        {"no_marker", "plain.exe", Fixture::File, Concat({BytesOf("MZ"), Bytes(5000, 0)}), 1,
         json::parse(R"({"container":"exe","code":200,"message":"Can't find firmware in file.",
            "reason":"no BENQ2 marker in the file's 5002 bytes",
            "loaded":false,"model":null,"version":null,"imageSize":null,"blockCount":null,
            "markerOffset":null,"storedChecksum":null,"computedChecksum":null})"),
         ""},
        // More blocks than a block write can number: no code fits, the words say why.
        {"too_many_blocks", "large.exe", Fixture::File,
         Updater({}, 0x12345678, 256 * 16384, Bytes(256 * 16384, 0)), 1,
         json::parse(R"({"container":"exe","code":null,
            "message":"Firmware is too large to flash: at most 255 blocks of 16384 bytes are allowed.",
            "reason":null,
            "loaded":false,"model":"DW1640 TEST","version":"BSLB","imageSize":null,
            "blockCount":null,"markerOffset":8,"storedChecksum":"12345678",
            "computedChecksum":null})"),
         ""},
        {"cvt_shorter_than_header", "tiny.cvt", Fixture::File, BytesOf("abc"), 1,
         json::parse(R"x({"container":"cvt","code":201,
            "message":"Can't load firmware into memory.",
            "reason":"the 36-byte header at offset 0 reaches past the end of the file (3 bytes)",
            "loaded":false,"model":null,
            "version":null,"imageSize":null,"blockCount":null,"markerOffset":null,
            "storedChecksum":null,"computedChecksum":null})x"),
         ""},
        // Only the extension decides: a good container under another name is not loaded.
        {"other_extension", "good.cvt.bak", Fixture::File,
         Cvt(GoodHeader, FullBlock, FullBlockChecksum), 1,
         json::parse(R"({"container":null,"code":206,"message":"Not a valid firmware file.",
            "reason":null,
            "loaded":false,"model":null,"version":null,"imageSize":null,"blockCount":null,
            "markerOffset":null,"storedChecksum":null,"computedChecksum":null})"),
         ""},
        {"missing_file",
         "missing.cvt",
         Fixture::Missing,
         {},
         1,
         json::parse(R"({"container":"cvt","code":null,"reason":null,
            "loaded":false,"model":null,
            "version":null,"imageSize":null,"blockCount":null,"markerOffset":null,
            "storedChecksum":null,"computedChecksum":null})"),
         "No such file or directory"},
        {"directory",
         "folder.exe",
         Fixture::Directory,
         {},
         1,
         json::parse(R"({"container":"exe","code":null,"reason":null,
            "loaded":false,"model":null,
            "version":null,"imageSize":null,"blockCount":null,"markerOffset":null,
            "storedChecksum":null,"computedChecksum":null})"),
         "directory"},
        // Header bytes above 0x7F come out as the characters of the same number.
        {"latin1_texts", "latin1.cvt", Fixture::File,
         Cvt(Header("LAUFWERK \xC4\xD6\xDC \xE9\xFF", "V\xB2\x30\x31"), FullBlock,
             FullBlockChecksum),
         0, json::parse(R"({"container":"cvt","code":100,"message":"Firmware loaded.","reason":null,
            "loaded":true,
            "model":"LAUFWERK \u00c4\u00d6\u00dc \u00e9\u00ff","version":"V\u00b201",
            "imageSize":16384,"blockCount":1,"markerOffset":null,"storedChecksum":"00c0dd61",
            "computedChecksum":"00c0dd61"})"),
         ""},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InfoCase. Without it, a failure would print the row as a dump of raw bytes.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.label;
}

class InfoJson : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoJson, ReportsWhatTheLoadReached) {
    const InfoCase& c = GetParam();
    TempDir dir;
    // Built by hand rather than taken from Write, since two of the fixtures write no file.
    std::string path = dir.Path() + "/" + c.fileName;
    if (c.fixture == Fixture::File) {
        dir.Write(c.fileName, c.bytes);
    } else if (c.fixture == Fixture::Directory) {
        // An assertion, because without the folder the program would meet a missing file and the
        // row would test something else.
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }

    ProgramRun run = RunCli({"info", "--json", path});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    json report = json::parse(run.out);  // throws, failing the test, on anything but JSON
    // Stops here because looking up a key in an array, a string or a number throws.
    ASSERT_TRUE(report.is_object());

    // A copy, since the row is const and the path, which lies in a temporary folder, is known only
    // now.
    json expected = c.expected;
    expected["file"] = path;
    if (!c.messageHas.empty()) {
        // Checked before the conversion below, which throws on anything but a string; an absent
        // key reads as null and fails here.
        ASSERT_TRUE(report["message"].is_string());
        std::string message = report["message"];
        EXPECT_NE(message.find(c.messageHas), std::string::npos) << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with('.')) << message;
        // Once its parts are checked, the actual message is taken over, so the comparison below
        // still covers all the other keys.
        expected["message"] = message;
    }
    // Equality of whole objects also fails on a key that is missing or one too many.
    EXPECT_EQ(report, expected) << report.dump(1);
    // The output can't be empty here, as parsing it would have thrown, so back() is valid.
    EXPECT_EQ(run.out.back(), '\n');
}

// The generator turns each label into the end of a test name, such as
// Files/InfoJson.ReportsWhatTheLoadReached/good_cvt.
INSTANTIATE_TEST_SUITE_P(Files, InfoJson, testing::ValuesIn(InfoCases()),
                         [](const auto& info) { return info.param.label; });

// File names are bytes: one in UTF-8 is kept, a byte that is not UTF-8 becomes U+FFFD, so the
// output stays JSON whatever the name.
TEST(InfoJsonFileName, IsKeptAsUtf8AndNeverBreaksTheOutput) {
    TempDir dir;
    // Each pair is the name on disk and the name as reported; the two bad bytes become two
    // replacement characters. Only the first pair spells its type, and the list's element type is
    // deduced from it.
    for (const auto& [name, shown] :
         {std::pair<std::string, std::string>{"Pr\u00fcfung.cvt", "Pr\u00fcfung.cvt"},
          {"bad\xFF\xFE.cvt", "bad\uFFFD\uFFFD.cvt"}}) {
        std::string path = dir.Write(name, Cvt(GoodHeader, FullBlock, 0));
        ProgramRun run = RunCli({"info", "--json", path});
        EXPECT_EQ(run.exitCode, 1);
        json report = json::parse(run.out);
        EXPECT_EQ(report["file"], dir.Path() + "/" + shown);
        // Code 202 needs the image to have been read, so the file was opened by its real bytes
        // even where the reported name differs.
        EXPECT_EQ(report["code"], 202);

        // Nothing was written under this name. It must still end in .cvt: another extension gives
        // code 206, whose message has no path in it.
        ProgramRun missing = RunCli({"info", "--json", path + ".gone.cvt"});
        std::string message = json::parse(missing.out)["message"];
        EXPECT_NE(message.find(dir.Path() + "/" + shown), std::string::npos) << message;
    }
}

TEST(InfoText, ShowsTheLoadedFirmwareAndTheOutcome) {
    TempDir dir;
    std::string path =
        dir.Write("good.cvt", Cvt(Header("LAUFWERK \xC4", "BSLB"), FullBlock, FullBlockChecksum));

    ProgramRun run = RunCli({"info", path});
    EXPECT_EQ(run.exitCode, 0);
    // A byte above 0x7E is escaped: which character it is depends on the terminal.
    for (const char* expected :
         {"cvt", "LAUFWERK \\xc4\n", "BSLB\n", "16384 bytes", "1 block ", "00c0dd61"}) {
        // The doubled backslash looks for the four characters \xc4, not for the byte. The blank
        // after "1 block" keeps "1 blocks" from matching.
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " in\n" << run.out;
    }
    // The leading newline requires the outcome to be a line of its own, and the last one.
    EXPECT_TRUE(run.out.ends_with("\nFirmware loaded.\n")) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(InfoText, EndsWithTheFailureAndExitsWithOne) {
    TempDir dir;
    // A stored checksum of zero is a value like any other: it is printed as 00000000 and compared.
    std::string path = dir.Write("bad.cvt", Cvt(GoodHeader, FullBlock, 0));

    ProgramRun run = RunCli({"info", path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("00000000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("00c0dd61"), std::string::npos) << run.out;
    // The failure is part of the report on standard output: code, then reason, then the fixed
    // message last.
    EXPECT_TRUE(
        run.out.ends_with("\nResult code:       202\n"
                          "Reason:            the image sums to 00c0dd61, the file stores "
                          "00000000\n"
                          "Checksums don't match.\n"))
        << run.out;
}

// A crafted header or file name must not reach the terminal as escape sequences; JSON carries
// the bytes as they are.
TEST(InfoText, EscapesControlBytesOfTheHeaderAndTheName) {
    TempDir dir;
    const std::string model = "\x1b]0;owned\x07\x1b[31mRED";
    // The version is split in two literals because a hex escape takes every hex digit after it:
    // written together, the 1 would join \x9b.
    std::string path = dir.Write("fw\x1b[2J.cvt", Cvt(Header(model,
                                                             "V\x9b"
                                                             "1"),
                                                      FullBlock, FullBlockChecksum));

    ProgramRun run = RunCli({"info", path});
    EXPECT_EQ(run.exitCode, 0);
    for (const std::string& expected :
         {"File:              " + dir.Path() + "/fw\\x1b[2J.cvt\n",
          std::string("Model:             \\x1b]0;owned\\x07\\x1b[31mRED\n"),
          std::string("Version:           V\\x9b1\n")}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " in\n" << run.out;
    }
    // Searches the whole output, so an escape byte outside the three lines above fails too.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;

    json report = json::parse(RunCli({"info", "--json", path}).out);
    // Parsing undoes JSON's own escaping, so the text must equal the header's bytes; they are all
    // ASCII, hence the same in UTF-8.
    EXPECT_EQ(report["model"], model);
    // The byte 0x9B is not ASCII and comes back as the character U+009B, two bytes in UTF-8.
    EXPECT_EQ(report["version"], "V\u009b1");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <tuple>

#include "WindowFixture.h"
#include "firmware/Checksum.h"
#include "tests/support/Program.h"
#include "texts/ResultMessage.h"

namespace {

using framework::ChosenFile;

// One row of the extension table. Name and content are set apart from each other, so a row can put
// one format's bytes under the other's extension, as f.exe does.
struct NamedFile {
    const char* name;
    bool exeContent;                    // else the bytes of a .cvt
    std::optional<ResultCode> failure;  // the box's code; none when the firmware loads
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// failures then show the file name instead of raw bytes.
void PrintTo(const NamedFile& file, std::ostream* out) {
    *out << file.name;
}

// An updater: a program stub, the firmware, then the rest of the program.
std::vector<std::uint8_t> UpdaterOf(const std::vector<std::uint8_t>& image,
                                    std::uint32_t checksum) {
    fwtest::ExeParts parts;
    // The stub comes to 1000 bytes (2 + 998), so the firmware does not begin at the start of the
    // file.
    parts.prefix = fwtest::Concat({{'M', 'Z'}, fwtest::Bytes(998, 0x90)});
    parts.header = fwtest::Header("EXE MODEL", "E001");
    parts.image = image;
    parts.stored = checksum;
    parts.trailer = fwtest::Bytes(100, 0);
    return fwtest::Exe(parts);
}

// How the file reaches the window: chosen in "Open firmware...", or dropped on the window.
enum class Arrival { Chosen, Dropped };

// Runs the same expectations for both ways in, so a dropped file must end in the same window state
// as a chosen one.
class OpenFirmwareTest : public WindowFixture,
                         public ::testing::WithParamInterface<std::tuple<NamedFile, Arrival>> {
  protected:
    // Needs an open window. With outcomeBox true one box must come and is closed with OK; with
    // false no answer is queued, and a box fails the test.
    void Arrive(const std::string& path, bool outcomeBox) {
        if (std::get<Arrival>(GetParam()) == Arrival::Chosen) {
            OpenFirmware(path, outcomeBox);
            return;
        }
        // The answer has to be queued before the drop, because the box is answered while DropFiles
        // is still running. OpenFirmware does this for the other way in.
        if (outcomeBox) {
            platform.messageBoxAnswers.push_back(framework::IDOK);
        }
        ASSERT_TRUE(window->DropFiles(path));
        // An answer still in the queue means the expected box never came.
        EXPECT_TRUE(platform.messageBoxAnswers.empty()) << "no outcome box was shown";
    }
};

// The loader follows the upper-cased extension alone, whatever the bytes hold.
TEST_P(OpenFirmwareTest, ChoosesTheLoaderByExtension) {
    const NamedFile& file = std::get<NamedFile>(GetParam());
    OpenWindow();
    const std::vector<std::uint8_t> image = TestImage(2);
    const std::uint32_t checksum = ImageChecksumOf(image.data(), image.size());
    // The two formats carry different model and version strings, so the texts checked below also
    // tell which content was read.
    const std::string path = folder.Write(
        file.name, file.exeContent
                       ? UpdaterOf(image, checksum)
                       : fwtest::Cvt(fwtest::Header("CVT MODEL", "C001"), image, checksum));
    const bool loads = !file.failure;

    Arrive(path, !loads);

    EXPECT_EQ(dlg->firmwareImage.firmwareLoaded, loads);
    if (loads) {
        EXPECT_TRUE(platform.boxes.empty());
        EXPECT_EQ(Text(IDC_FILE_NAME), path);
        EXPECT_EQ(Text(IDC_IMAGE_MODEL), file.exeContent ? "EXE MODEL" : "CVT MODEL");
        EXPECT_EQ(Text(IDC_IMAGE_VERSION), file.exeContent ? "E001" : "C001");
        // Neither model here is TestModel, yet the button is expected to be enabled: a loaded
        // image is enough for that.
        EXPECT_TRUE(Enabled(IDC_FLASH));
    } else {
        ASSERT_EQ(platform.boxes.size(), 1U);
        EXPECT_EQ(platform.boxes[0].text, ResultMessage(*file.failure));
        EXPECT_EQ(platform.boxes[0].caption, std::nullopt);
        EXPECT_EQ(platform.boxes[0].style, framework::MB_OK);
        EXPECT_EQ(Text(IDC_FILE_NAME), "");
        EXPECT_EQ(Text(IDC_IMAGE_MODEL), "");
        EXPECT_FALSE(Enabled(IDC_FLASH));
    }
    EXPECT_TRUE(Enabled(IDC_EXIT));
    // A drop must not open the file dialog, and the dialog's title, filter and options can be
    // checked only when there was one.
    if (std::get<Arrival>(GetParam()) == Arrival::Dropped) {
        EXPECT_TRUE(platform.fileDialogs.empty());
        return;
    }
    ASSERT_EQ(platform.fileDialogs.size(), 1U);
    EXPECT_EQ(platform.fileDialogs[0].title, "Open Firmware");
    EXPECT_EQ(platform.fileDialogs[0].filter, "Firmware File (*.exe *.cvt)");
    EXPECT_EQ(platform.fileDialogs[0].options, 0x1004U);
}

// Ten files by two arrivals give 20 tests. The refused names probe the edges of the rule: only the
// last extension counts (g.exe.bak), a missing or empty one is no match (nodot, enddot.), and a
// longer one that merely begins with cvt is none either (h.cvtx).
INSTANTIATE_TEST_SUITE_P(
    Extensions, OpenFirmwareTest,
    ::testing::Combine(
        ::testing::Values(NamedFile{"a.Cvt", false, {}}, NamedFile{"b.cvt", false, {}},
                          NamedFile{"c.EXE", true, {}}, NamedFile{"d.Exe", true, {}},
                          NamedFile{"e.exe", true, {}},
                          // A .cvt's bytes under .exe go to the updater loader: no marker.
                          NamedFile{"f.exe", false, result::NoFirmware},
                          NamedFile{"g.exe.bak", true, result::NotFirmwareFile},
                          NamedFile{"nodot", false, result::NotFirmwareFile},
                          NamedFile{"enddot.", false, result::NotFirmwareFile},
                          NamedFile{"h.cvtx", false, result::NotFirmwareFile}),
        ::testing::Values(Arrival::Chosen, Arrival::Dropped)));

// These tests take no parameter, so they need a fixture of their own: under TEST_F,
// OpenFirmwareTest would have nothing for GetParam to return.
class OpenFirmwareStateTest : public WindowFixture {};

TEST_F(OpenFirmwareStateTest, FailedOpenAfterGoodOneLeavesNothingLoaded) {
    OpenWindow();
    LoadGoodImage(2);
    ASSERT_TRUE(Enabled(IDC_FLASH));

    const std::vector<std::uint8_t> image = TestImage(2);
    // Flipping the lowest bit makes the stored checksum wrong by the least possible, for example
    // 0x1234 becomes 0x1235. The file is otherwise whole, so only the checksum comparison can
    // refuse it.
    const std::string bad =
        folder.Write("bad.cvt", TestCvt(image, ImageChecksumOf(image.data(), image.size()) ^ 1U));
    OpenFirmware(bad, true);

    // The earlier good image must be gone too; if it stayed loaded, the user could flash a
    // firmware other than the one just picked.
    EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_EQ(platform.boxes.back().text, ResultMessage(result::ChecksumMismatch));
    EXPECT_EQ(Text(IDC_FILE_NAME), "");
    EXPECT_EQ(Text(IDC_IMAGE_MODEL), "");
    EXPECT_EQ(Text(IDC_IMAGE_VERSION), "");
    EXPECT_FALSE(Enabled(IDC_FLASH));
    EXPECT_TRUE(Enabled(IDC_EXIT));
}

TEST_F(OpenFirmwareStateTest, CancelAfterGoodOneKeepsIt) {
    OpenWindow();
    LoadGoodImage(2);
    const std::string loadedPath = Text(IDC_FILE_NAME);

    // An empty answer stands for a cancelled dialog. No box answer is queued, so a box shown on
    // cancel would fail the test.
    platform.fileDialogAnswers.push_back(std::nullopt);
    ASSERT_TRUE(window->Click(IDC_OPEN_FIRMWARE));

    EXPECT_TRUE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(Text(IDC_FILE_NAME), loadedPath);
    EXPECT_EQ(Text(IDC_IMAGE_MODEL), TestModel);
    EXPECT_TRUE(Enabled(IDC_FLASH));
}

TEST_F(OpenFirmwareStateTest, OversizeImageIsRefusedInOwnWords) {
    OpenWindow();
    // One block over the 255 that can be flashed. TestCvt stores the image's true checksum here,
    // so size is the only ground for refusal.
    const std::vector<std::uint8_t> image = TestImage(256);
    const std::string path = folder.Write("big.cvt", TestCvt(image));
    OpenFirmware(path, true);

    EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_EQ(platform.boxes.back().text, TooLargeToFlashText);
    EXPECT_FALSE(Enabled(IDC_FLASH));
}

// Eight lower-case digits padded with zeros, as the box prints checksums: 0x1a2b gives 00001a2b.
// The ninth char holds the terminator.
std::string Hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// A failed load keeps its fixed words as the box's text; below them, what in the file caused it
// and what to do. Words that name the cause themselves need nothing below.
TEST_F(OpenFirmwareStateTest, FailedLoadSaysWhyBelowTheFixedWords) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string text;
        std::string detail;
    };
    const std::vector<std::uint8_t> image = TestImage(2);
    const std::uint32_t checksum = ImageChecksumOf(image.data(), image.size());
    std::vector<std::uint8_t> cutShort = TestCvt(image);
    // The whole file has 32808 bytes: two blocks of 16384 make 32768, and 40 more are not image.
    // Cutting 100 leaves 32708, less those 40 is 32668, the size the detail text below must name.
    cutShort.resize(cutShort.size() - 100);
    const std::vector<Case> cases = {
        {"no-marker.exe", TestCvt(image), ResultMessage(result::NoFirmware),
         "No BENQ2 marker in the file's 32808 bytes.\n\nThe file is not a BenQ firmware updater. "
         "Use the updater made for your drive, or its .cvt file."},
        {"cut-short.cvt", cutShort, ResultMessage(result::CannotLoad),
         "32668 bytes is not a whole number of 16384-byte blocks.\n\nThe image is not whole "
         "blocks of 16 KiB, or the file ends before what its header announces: the file is cut "
         "short (a download that did not finish) or is not firmware. Get it again."},
        {"damaged.cvt", TestCvt(image, checksum ^ 1U), ResultMessage(result::ChecksumMismatch),
         "The image sums to " + Hex8(checksum) + ", the file stores " + Hex8(checksum ^ 1U) +
             ".\n\nThe image differs from the checksum stored with it: the file "
             "is damaged. Get it again, and never flash this copy."},
        {"firmware.bin", TestCvt(image), ResultMessage(result::NotFirmwareFile),
         "The file's name ends neither in .exe nor in .cvt. Choose the vendor's firmware updater "
         "(.exe) or the .cvt file itself."},
        {"huge.cvt", TestCvt(TestImage(256)), TooLargeToFlashText, ""},
    };
    OpenWindow();
    // One window serves all cases and its boxes pile up, so back() is the box of the current case.
    // It also shows that a failed load does not block the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFirmware(folder.Write(c.name, c.bytes), true);
        ASSERT_FALSE(platform.boxes.empty());
        EXPECT_EQ(platform.boxes.back().text, c.text);
        EXPECT_EQ(platform.boxes.back().detail, c.detail);
        EXPECT_EQ(platform.boxes.back().style, framework::MB_OK);
        EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
    }
}

// What was chosen is no longer a file that can be read: no loader may run on it, and the
// command must neither hang nor crash.
struct Unreadable {
    const char* name;  // the chosen file is name.cvt
    // A plain function pointer, so the lambdas in the table cannot capture; what they need comes
    // in through path.
    void (*make)(const std::string& path);
    // A piece of the box's text that must name this cause, searched for rather than compared
    // whole.
    const char* because;
};

void PrintTo(const Unreadable& choice, std::ostream* out) {
    *out << choice.name;
}

class UnreadableChoiceTest : public WindowFixture,
                             public ::testing::WithParamInterface<Unreadable> {};

// Starts from a loaded image, so the test can tell both that the old one is dropped and that no
// loader touched its header.
TEST_P(UnreadableChoiceTest, EndsNotLoadedWithReason) {
    OpenWindow();
    LoadGoodImage(2);
    // Kept as a bare address for comparison only; the image still owns the bytes.
    const std::uint8_t* header = dlg->firmwareImage.headerBytes.get();
    // The .cvt ending passes the extension rule, so the refusal has to come from what the path
    // turns out to be.
    const std::string path = folder.File(std::string(GetParam().name) + ".cvt");
    GetParam().make(path);

    OpenFirmware(path, true);

    EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
    // A loader replaces the header first; it is the same, so none ran.
    EXPECT_EQ(dlg->firmwareImage.headerBytes.get(), header);
    const std::string& text = platform.boxes.back().text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().because), std::string::npos) << text;
    EXPECT_NE(text.find("Choose a firmware file and try again."), std::string::npos) << text;
    EXPECT_EQ(Text(IDC_FILE_NAME), "");
    EXPECT_EQ(Text(IDC_IMAGE_MODEL), "");
    EXPECT_FALSE(Enabled(IDC_FLASH));
}

// Opening a named pipe to read normally waits for a writer, and none ever comes here, so a loader
// that simply opened it would hang. The last argument names the tests after the rows, so row names
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Choices, UnreadableChoiceTest,
    ::testing::Values(
        Unreadable{"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                   "named pipe"},
        Unreadable{"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
                   "directory"},
        Unreadable{"vanished",
                   [](const std::string& p) {
                       // Written first and then removed, so the path is that of a file which did
                       // exist.
                       WriteFile(p, {1, 2, 3});
                       std::filesystem::remove(p);
                   },
                   "No such file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The demo files that scripts/run makes load as their names say.
TEST_F(OpenFirmwareStateTest, DemoFirmwareFilesLoadAsNamed) {
    const std::string demo = folder.File("demo");
    // The program gets the folder's path as its argument; a non-zero exit stops the test here and
    // shows its error output.
    const ProgramRun made = RunProgram(MORVELLAN_DEMO_FIRMWARE, {demo});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    OpenWindow();

    // Passing false makes a failure box an error in itself, so the two good files must load
    // silently.
    OpenFirmware(demo + "/demo-good.cvt", false);
    EXPECT_TRUE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_EQ(dlg->firmwareImage.blockCount, 64U);
    OpenFirmware(demo + "/demo-good-updater.exe", false);
    EXPECT_TRUE(dlg->firmwareImage.firmwareLoaded);
    OpenFirmware(demo + "/demo-bad-checksum.cvt", true);
    EXPECT_EQ(platform.boxes.back().text, ResultMessage(result::ChecksumMismatch));
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "WindowFixture.h"
#include "firmware/Checksum.h"
#include "tests/support/DriveFaults.h"
#include "tests/support/FlashCommands.h"
#include "texts/ResultMessage.h"

namespace {

using nlohmann::json;

constexpr std::uint8_t SS_COMP = 0x01;

// The last warning for the emulated drive and firmware of that model and version.
std::string ConfirmationFor(const std::string& model, const std::string& version) {
    return ConfirmationText("BENQ    DVD DD DW1640   ", "BSRB", model, version);
}

class FlashTest : public WindowFixture {
  protected:
    // Loads a good image of that many blocks; the window then offers Flash.
    std::vector<std::uint8_t> Prepare(std::uint32_t blocks, const EmulatedDrive& drive = {}) {
        OpenWindow(drive);
        std::vector<std::uint8_t> image = LoadGoodImage(blocks);
        EXPECT_TRUE(Enabled(IDC_FLASH));
        startOfFlash = RequestCount();
        return image;
    }

    // Clicks Flash, answers the warning and then OK to the outcome box.
    void Flash(int answer = framework::IDYES) {
        platform.messageBoxAnswers = {answer, framework::IDOK};
        ASSERT_TRUE(window->Click(IDC_FLASH));
    }

    // What reached the drive during the flash, after the flasher's scan and inside the hold that
    // must wrap it.
    std::vector<json> FlashRequests() const {
        std::vector<json> sent = FlashRequestsSince(startOfFlash);
        if (sent.empty()) {
            return sent;
        }
        EXPECT_EQ(sent.front()["request"], "hold");
        EXPECT_EQ(sent.front()["status"], 0);
        EXPECT_EQ(sent.back()["request"], "release");
        if (sent.size() < 2) {
            ADD_FAILURE() << "the hold was never released";
            return {};
        }
        return {sent.begin() + 1, sent.end() - 1};
    }

    // The outcome box, after the warning.
    const framework::testing::ShownBox& Outcome() const { return platform.boxes.at(1); }

    // The failure's fixed words are the box's text; below them, what happened and what to do,
    // where the words do not say so themselves.
    void ExpectFailureTail(const std::string& text, const std::string& detail = {}) {
        ASSERT_EQ(platform.boxes.size(), 2U);
        EXPECT_EQ(Outcome().text, text);
        EXPECT_EQ(Outcome().detail, detail);
        EXPECT_EQ(Outcome().caption, std::nullopt);
        EXPECT_EQ(Outcome().style, framework::MB_OK);
        EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
        EXPECT_EQ(dlg->firmwareImage.imageBytes, nullptr);
        EXPECT_EQ(Text(IDC_IMAGE_MODEL), "");
        EXPECT_EQ(Text(IDC_IMAGE_VERSION), "");
        EXPECT_EQ(Text(IDC_DRIVE_NAME), "BENQ    DVD DD DW1640   ");
        EXPECT_NE(Text(IDC_FILE_NAME), "");  // the discarded file's path stays
        EXPECT_TRUE(Enabled(IDC_EXIT));
        EXPECT_FALSE(Enabled(IDC_FLASH));
        EXPECT_FALSE(platform.quitCode.has_value());
        EXPECT_NE(dlg->driveAccess, nullptr);
    }

    std::size_t startOfFlash = 0;
};

class WindowFlashSequenceTest : public FlashTest,
                                public ::testing::WithParamInterface<DriveChecking> {};

TEST_P(WindowFlashSequenceTest, SendsChecksThenEveryBlockAndEndsTheProgram) {
    disableDriveChecking = GetParam().off;
    const std::vector<std::uint8_t> image = Prepare(64);

    Flash();

    ASSERT_EQ(platform.boxes.size(), 2U);
    EXPECT_EQ(platform.boxes[0].text, ConfirmationFor(TestModel, "T001"));
    EXPECT_EQ(platform.boxes[0].caption, ConfirmationCaption);
    EXPECT_EQ(platform.boxes[0].style, 0x24U);
    EXPECT_EQ(platform.boxes[0].detail, "");

    // The window lets go of the drive before its flasher takes hold of it.
    ASSERT_FALSE(RequestsSince(startOfFlash).empty());
    EXPECT_EQ(RequestsSince(startOfFlash).front()["request"], "close");
    // The window's drive-checking switch reaches the flash: the checks before the first block.
    const std::vector<json> sent = FlashRequests();
    const std::vector<std::string>& checks = GetParam().beforeBlocks;
    ASSERT_EQ(sent.size(), checks.size() + 64);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(sent[i]["cdb"], checks[i]);
    }
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);

    const auto& progress = window->Control(IDC_PROGRESS);
    EXPECT_EQ(progress.rangeLower, 0);
    EXPECT_EQ(progress.rangeUpper, 64);
    std::vector<int> expected(64);
    for (int i = 0; i < 64; ++i) {
        expected[i] = i + 1;
    }
    EXPECT_EQ(progress.positions, expected);

    EXPECT_EQ(Outcome().text, ResultMessage(result::FirmwareFlashed));
    EXPECT_EQ(Outcome().caption, std::nullopt);
    EXPECT_EQ(Outcome().style, framework::MB_OK);
    EXPECT_EQ(platform.quitCode, 1);
    EXPECT_EQ(dlg->driveAccess, nullptr);
    EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_EQ(dlg->firmwareImage.imageBytes, nullptr);
    EXPECT_FALSE(Enabled(IDC_EXIT));
    EXPECT_FALSE(Enabled(IDC_FLASH));

    // The attempt is in the history: its start, the start of its block writes, its outcome. The
    // flasher writes the outcome line after telling the window, which does not wait for it.
    const std::string historyFile = folder.File("state/morvellan/history.jsonl");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> history = ReadLines(historyFile);
    while (history.size() < 3 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        history = ReadLines(historyFile);
    }
    ASSERT_EQ(history.size(), 3U);
    const json start = json::parse(history[0]);
    const json writing = json::parse(history[1]);
    const json outcome = json::parse(history[2]);
    EXPECT_EQ(start["event"], "start");
    EXPECT_EQ(writing["event"], "writing");
    EXPECT_EQ(writing["id"], start["id"]);
    EXPECT_EQ(start["program"], "morvellan");
    EXPECT_EQ(start["file"], folder.File("good.cvt"));
    EXPECT_EQ(start["blocks"], 64);
    EXPECT_EQ(outcome["id"], start["id"]);
    EXPECT_EQ(outcome["result"], "flashed");
    EXPECT_EQ(outcome["blocksWritten"], 64);
}

INSTANTIATE_TEST_SUITE_P(DriveChecking, WindowFlashSequenceTest,
                         ::testing::ValuesIn(DriveCheckingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashTest, FailedBlockStopsAtOnce) {
    const std::vector<std::uint8_t> image = Prepare(64, DriveFailingBlock(3));
    Flash();

    const std::vector<json> sent = FlashRequests();
    ASSERT_EQ(sent.size(), 3U + 4U);  // the checks, blocks 0 to 2, and the failing block 3
    EXPECT_EQ(sent.back()["cdb"],
              BlockWriteCdb(ImageChecksumOf(image.data(), image.size()), 3, 64));
    EXPECT_NE(sent.back()["status"], SS_COMP);
    EXPECT_EQ(window->Control(IDC_PROGRESS).position, 3);
    EXPECT_EQ(window->Control(IDC_PROGRESS).positions, (std::vector<int>{1, 2, 3}));
    // Exit stays offered, so the box says what the drive may hold and not to restart.
    ExpectFailureTail(ResultMessage(result::FlashFailed),
                      "The drive refused block 3 of 64 (counted from 0, after accepting 3 blocks): "
                      "sense key 0x3 (Medium Error), ASC 0x0C, ASCQ 0x00 (Write error).\n\n" +
                          std::string(PartialFlashAdvice) +
                          " Open the same file again and press Flash.");
    EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
}

TEST_F(FlashTest, DriveNotReadyGivesItsBoxAndSendsNoBlock) {
    Prepare(4, NotReadyDrive());
    Flash();

    const std::vector<json> sent = FlashRequests();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["cdb"], TestUnitReadyCdb);
    ExpectFailureTail(
        ResultMessage(result::NotReady),
        "The readiness test (TEST UNIT READY) gave sense key 0x2 (Not Ready), ASC 0x04, "
        "ASCQ 0x01 (Logical unit is in process of becoming ready).\n\nThe drive is busy (taking "
        "in a disc, say) or reports a fault, so nothing was written to it. Wait until the drive "
        "is idle, its light off, then open the file and flash again.");
}

// Another drive was put at the address after the list was made (here: the emulator's drive
// described anew, as a USB drive unplugged and another plugged in): the flasher finds it, holds
// it, sees it is not the drive of the warning, and sends it nothing at all.
TEST_F(FlashTest, DriveReplacedSinceTheListIsSentNothing) {
    Prepare(4);
    EmulatedDrive other;
    other.product = "DVD DD DW1655";
    WriteEmulatedDrive(folder, other);
    Flash();

    EXPECT_EQ(FlashRequests(), std::vector<json>{});
    ExpectFailureTail(DriveChangedText);
    EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
}

// A drive that stopped answering the vendor probes since the list was filled.
TEST_F(FlashTest, FailingProbeGives203AndSendsNoBlock) {
    showAllDrives = true;
    OpenWindow(IncompatibleDrive());
    LoadGoodImage(4);
    ASSERT_FALSE(Enabled(IDC_FLASH));
    startOfFlash = RequestCount();

    platform.messageBoxAnswers = {framework::IDYES, framework::IDOK};
    dlg->OnFlash();

    const std::vector<json> sent = FlashRequests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0]["cdb"], TestUnitReadyCdb);
    EXPECT_EQ(sent[1]["cdb"], VendorProbe1Cdb);
    EXPECT_NE(sent[1]["status"], SS_COMP);
    ExpectFailureTail(
        ResultMessage(result::NotCompatible),
        "The BenQ identification probe (vendor command 0xFD) failed: sense key 0x5 "
        "(Illegal Request), ASC 0x20, ASCQ 0x00 (Invalid command operation code).\n\nThe "
        "drive did not answer BenQ's identification, so nothing was written to it. Check that "
        "it is the BenQ drive you meant; if it is, wait until it is idle, then open the file and "
        "flash again.");
}

// A flash nobody watches.
class Unwatched final : public FlashObserver {
  public:
    void ImageAccepted(std::uint32_t) override {}
    void BlockWritten(std::uint32_t) override {}
    void RequestRepeated(const RepeatedRequest&) override {}
};

// A window whose session may not send vendor commands lists the drives without probing them; the
// flasher then sends the list's two identification probes itself, before it holds the drive, and
// a drive that fails them gets nothing more.
TEST_F(FlashTest, FlasherIdentifiesTheDriveFirstForAWindowThatCouldNot) {
    struct Case {
        const char* name;
        bool compatible;
        std::vector<std::string> identification;
        FlasherFailure failure;
    };
    const Case cases[] = {
        {"a BenQ drive", true, {VendorProbe1Cdb, VendorProbe2Cdb}, FlasherFailure::None},
        {"another drive", false, {VendorProbe1Cdb}, FlasherFailure::NotCompatible},
    };
    showAllDrives = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedDrive drive;
        drive.compatible = c.compatible;
        OpenWindow(drive);
        std::filesystem::remove(emulator.flashFile);  // the case before's
        const std::vector<std::uint8_t> image = LoadGoodImage(4);
        startOfFlash = RequestCount();
        dlg->driveAccess->CloseDrive(0);
        Unwatched unwatched;
        const ChildFlashOutcome run =
            FlashInChild(MORVELLAN_FLASHER, dlg->firmwarePath, dlg->firmwareImage, {0, 0, 0},
                         dlg->scannedDrives.at(0), false, unwatched, {{}, true});

        EXPECT_EQ(run.failure, c.failure) << run.detail;
        const std::vector<json> sent = FlashRequestsSince(startOfFlash);
        ASSERT_GE(sent.size(), c.identification.size());
        for (std::size_t i = 0; i < c.identification.size(); ++i) {
            EXPECT_EQ(sent[i]["cdb"], c.identification[i]);
        }
        if (c.compatible) {
            EXPECT_EQ(run.flash.result, FlashResult::Flashed);
            ASSERT_GT(sent.size(), 2U);
            EXPECT_EQ(sent[2]["request"], "hold");
            EXPECT_EQ(ReadBytes(emulator.flashFile), image);
        } else {
            EXPECT_EQ(sent.size(), 1U);
            EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
        }
        dlg.reset();
    }
}

// A drive that cannot be held gets nothing: no readiness test, no probe, no block.
TEST_F(FlashTest, DriveThatCannotBeHeldIsRefusedBeforeAnyRequest) {
    struct Case {
        const char* reason;
        int status;
        DriveHold hold;
    };
    const std::vector<Case> cases = {
        {"mounted", 1, DriveHold::Mounted},
        {"in-use", 2, DriveHold::InUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        platform.boxes.clear();
        Prepare(4, DriveHoldRefused(c.reason));
        Flash();

        const std::vector<json> sent = FlashRequestsSince(startOfFlash);
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0]["request"], "hold");
        EXPECT_EQ(sent[0]["status"], c.status);
        ExpectFailureTail(HoldRefusalText(c.hold));
        EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
        dlg.reset();
    }
}

TEST_F(FlashTest, ChecksumMismatchAtFlashTimeSendsNothing) {
    Prepare(4);
    dlg->firmwareImage.imageBytes[5] ^= 0x40;  // memory went bad since loading
    Flash();

    EXPECT_TRUE(FlashRequests().empty());
    const auto& progress = window->Control(IDC_PROGRESS);
    EXPECT_EQ(progress.rangeUpper, 100);  // the range was never set
    EXPECT_TRUE(progress.positions.empty());
    ExpectFailureTail(ResultMessage(result::ChecksumMismatch),
                      "The image in memory no longer matches its checksum, so nothing was sent to "
                      "the drive. Open the file again; if this comes again, the computer's memory "
                      "may be failing.");
}

TEST_F(FlashTest, NoAtTheWarningChangesNothing) {
    Prepare(4);
    platform.messageBoxAnswers = {framework::IDNO};
    ASSERT_TRUE(window->Click(IDC_FLASH));

    EXPECT_EQ(platform.boxes.size(), 1U);
    EXPECT_TRUE(FlashRequests().empty());
    EXPECT_TRUE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_EQ(Text(IDC_IMAGE_MODEL), TestModel);
    EXPECT_TRUE(Enabled(IDC_FLASH));
    EXPECT_TRUE(Enabled(IDC_EXIT));
    EXPECT_EQ(window->Control(IDC_PROGRESS).rangeUpper, 100);
}

// The loader refuses such an image; one that got into memory anyway is never sent either.
TEST_F(FlashTest, ImageOfMoreThan255BlocksIsNeverSent) {
    Prepare(4);
    FirmwareImage& image = dlg->firmwareImage;
    const std::vector<std::uint8_t> big = TestImage(256);
    image.imageBytes = NewImageBuffer(big.size());
    std::copy(big.begin(), big.end(), image.imageBytes.get());
    image.imageSize = static_cast<std::uint32_t>(big.size());
    image.blockCount = 256;
    image.blockTable = std::make_unique<const std::uint8_t*[]>(256);
    for (std::uint32_t b = 0; b < 256; ++b) {
        image.blockTable[b] = image.imageBytes.get() + b * 16384U;
    }
    image.storedChecksum = ImageChecksumOf(big.data(), big.size());
    Flash();

    EXPECT_TRUE(FlashRequests().empty());
    ExpectFailureTail(TooLargeToFlashText);
}

// Firmware for another model (the demo firmware's model, for the drive "DVD DD DW1640"): a box of
// its own comes first, No its default, and only Yes there goes on to the usual last warning.
struct CrossFlashCase {
    const char* name;
    std::vector<int> answers;  // to the cross-flash box, the last warning, the outcome
    bool warned;               // the last warning came
    bool flashed;
};

void PrintTo(const CrossFlashCase& c, std::ostream* out) {
    *out << c.name;
}

class CrossFlashTest : public FlashTest, public ::testing::WithParamInterface<CrossFlashCase> {};

TEST_P(CrossFlashTest, OnlyAnExplicitYesGoesOnToTheLastWarning) {
    const CrossFlashCase& c = GetParam();
    OpenWindow();
    const std::vector<std::uint8_t> image = TestImage(4);
    OpenFirmware(folder.Write("demo.cvt", TestCvt(image, {}, "DEMO - EMULATED ONLY", "D100")),
                 false);
    startOfFlash = RequestCount();
    platform.messageBoxAnswers.assign(c.answers.begin(), c.answers.end());
    ASSERT_TRUE(window->Click(IDC_FLASH));
    EXPECT_TRUE(platform.messageBoxAnswers.empty()) << "a box was not shown";

    ASSERT_GE(platform.boxes.size(), 1U);
    const framework::testing::ShownBox& cross = platform.boxes[0];
    EXPECT_EQ(cross.caption, CrossFlashCaption);
    EXPECT_EQ(cross.text, CrossFlashWarningText("DEMO - EMULATED ONLY", "DVD DD DW1640"));
    EXPECT_EQ(cross.style,
              framework::MB_YESNO | framework::MB_ICONWARNING | framework::MB_DEFBUTTON2);
    if (c.warned) {
        ASSERT_GE(platform.boxes.size(), 2U);
        EXPECT_EQ(platform.boxes[1].caption, ConfirmationCaption);
        EXPECT_EQ(platform.boxes[1].text, ConfirmationFor("DEMO - EMULATED ONLY", "D100"));
        EXPECT_EQ(platform.boxes[1].style, 0x24U);
    } else {
        EXPECT_EQ(platform.boxes.size(), 1U);
    }
    if (c.flashed) {
        EXPECT_EQ(ReadBytes(emulator.flashFile), image);
        EXPECT_EQ(platform.quitCode, 1);
        return;
    }
    // Nothing reached the drive, and the window is as it was.
    EXPECT_TRUE(FlashRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
    EXPECT_TRUE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_TRUE(Enabled(IDC_FLASH));
    EXPECT_TRUE(Enabled(IDC_EXIT));
    EXPECT_EQ(window->Control(IDC_PROGRESS).rangeUpper, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CrossFlashTest,
    ::testing::Values(
        CrossFlashCase{"Enter", {framework::testing::PressEnter}, false, false},
        CrossFlashCase{"No", {framework::IDNO}, false, false},
        CrossFlashCase{"YesThenEnterAtTheLastWarning",
                       {framework::IDYES, framework::testing::PressEnter, framework::IDOK},
                       true,
                       true},
        CrossFlashCase{"YesThenNo", {framework::IDYES, framework::IDNO}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The drive reports BSRB: flashing BSRB again is said below the warning's fixed text, and not
// refused.
TEST_F(FlashTest, SameVersionAgainIsToldInTheLastWarning) {
    struct Case {
        const char* version;
        bool told;
    };
    const std::vector<Case> cases = {{"BSRB", true}, {"BSRC", false}, {"bsrb", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        platform.boxes.clear();
        OpenWindow();
        std::filesystem::remove(emulator.flashFile);
        const std::vector<std::uint8_t> image = TestImage(2);
        OpenFirmware(folder.Write("again.cvt", TestCvt(image, {}, TestModel, c.version)), false);
        Flash();

        ASSERT_EQ(platform.boxes.size(), 2U);
        EXPECT_EQ(platform.boxes[0].text, ConfirmationFor(TestModel, c.version));
        EXPECT_EQ(platform.boxes[0].detail, c.told ? SameVersionNote("BSRB", c.version) : "");
        EXPECT_EQ(platform.boxes[0].style, 0x24U);
        EXPECT_EQ(ReadBytes(emulator.flashFile), image);
        dlg.reset();
        platform.quitCode.reset();
    }
}

}  // namespace

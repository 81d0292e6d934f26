#include "WindowFixture.h"
#include "firmware/Checksum.h"
#include "tests/support/Hex.h"

namespace {

class LargestFlashTest : public WindowFixture {};

// 255 blocks is the most a block write can number: the index and the count each fit one byte
// only up to there, so a slip to 256 or a count taken from the index shows here first.
TEST_F(LargestFlashTest, SendsAll255BlocksAndFillsTheBar) {
    OpenWindow();
    const std::vector<std::uint8_t> image = LoadGoodImage(255);
    ASSERT_TRUE(dlg->firmwareImage.firmwareLoaded);
    ASSERT_TRUE(Enabled(IDC_FLASH));
    const std::size_t before = RequestCount();

    platform.messageBoxAnswers = {framework::IDYES, framework::IDOK};
    ASSERT_TRUE(window->Click(IDC_FLASH));

    const std::vector<nlohmann::json> sent = FlashRequestsSince(before);
    ASSERT_EQ(sent.size(), 3U + 255U);  // readiness, the two probes, the blocks
    for (unsigned b = 0; b < 255; ++b) {
        const std::string cdb = sent[3 + b]["cdb"];
        ASSERT_EQ(cdb.size(), 24U);
        EXPECT_EQ(cdb.substr(0, 2), "fa") << "block " << b;
        EXPECT_EQ(cdb.substr(10, 2), HexByte(b)) << "block " << b;
        EXPECT_EQ(cdb.substr(22, 2), "ff") << "block " << b;
        EXPECT_EQ(sent[3 + b]["status"], 1) << "block " << b;
    }
    EXPECT_EQ(ReadBytes(emulator.flashFile), image);

    const auto& progress = window->Control(IDC_PROGRESS);
    EXPECT_EQ(progress.rangeUpper, 255);
    ASSERT_EQ(progress.positions.size(), 255U);
    EXPECT_EQ(progress.positions.back(), 255);
    EXPECT_EQ(platform.boxes.at(1).text,
              "Firmware flashed successfully! Please restart the computer now.");
    EXPECT_EQ(platform.quitCode, 1);
}

}  // namespace

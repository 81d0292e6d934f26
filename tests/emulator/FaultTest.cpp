// SPDX-License-Identifier: GPL-3.0-or-later
// Drives that misbehave at one block write: what the program sees of each fault, and what the
// drive took.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "firmware/Checksum.h"
#include "tests/emulator/EmulatorHarness.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/FlashCommands.h"
#include "tests/support/TempDir.h"

namespace emulator_test {
namespace {

using aspi::BYTE;

constexpr BYTE StatusBusy = 0x08;
constexpr BYTE HaStatNoDevice = 0x11;

// Each target misbehaves at block 1 of a flash (block 2, the last, for target 6) and keeps a
// whole image in flash-TARGET.bin.
constexpr const char* Drives = R"({"adapters": [{"devices": [
    {"target": 1, "lun": 0, "compatible": true, "flashFile": "flash-1.bin",
     "blockFault": {"kind": "unitAttention", "block": 1}},
    {"target": 2, "lun": 0, "compatible": true, "flashFile": "flash-2.bin",
     "blockFault": {"kind": "busy", "block": 1}},
    {"target": 3, "lun": 0, "compatible": true, "flashFile": "flash-3.bin",
     "blockFault": {"kind": "unitAttention", "block": 1, "times": 2}},
    {"target": 4, "lun": 0, "compatible": true, "flashFile": "flash-4.bin",
     "blockFault": {"kind": "hang", "block": 1}},
    {"target": 5, "lun": 0, "compatible": true, "flashFile": "flash-5.bin",
     "blockFault": {"kind": "slow", "block": 1, "ms": 300}},
    {"target": 6, "lun": 0, "compatible": true, "flashFile": "flash-6.bin",
     "blockFault": {"kind": "vanish", "block": 2}},
    {"target": 7, "lun": 0, "compatible": true, "flashFile": "flash-7.bin",
     "blockFault": {"kind": "vanish", "block": 1}},
    {"target": 8, "lun": 0, "compatible": true, "turSense": [6, 41, 0], "turSenseTimes": 1}
]}]})";

class EmulatorFault : public testing::Test {
  protected:
    EmulatorFault()
        : image(fwtest::RandomImage(3, 4)), checksum(ImageChecksumOf(image.data(), image.size())) {}

    // Block index of the three-block image, as the program sends it; leaves it in last.
    ScsiCommand& Block(BYTE target, BYTE index) {
        last = std::make_unique<ScsiCommand>(target, FlagsOut,
                                             BlockWriteCdbBytes(checksum, index, 3), 12, BlockSize);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(index) * BlockSize, BlockSize,
                    last->buffer.begin());
        return *last;
    }
    BYTE WriteBlock(BYTE target, BYTE index) { return Block(target, index).Run(library); }

    std::string Kept(BYTE target) const {
        const std::string file = dir.File("flash-" + std::to_string(target) + ".bin");
        return std::filesystem::exists(file) ? ReadFile(file) : std::string("(nothing kept)");
    }
    std::string Whole() const { return {image.begin(), image.end()}; }

    void SetRequestLimit(BYTE target, aspi::DWORD seconds) const {
        const auto set = reinterpret_cast<aspi::AspiSetRequestLimitFn>(
            library.Symbol(aspi::AspiSetRequestLimitName));
        ASSERT_NE(set, nullptr);
        set(0, target, 0, seconds);
    }

    TempDir dir;
    EmulatorLibrary library{dir.Write("drives.json", Drives)};
    std::vector<BYTE> image;
    std::uint32_t checksum;
    std::unique_ptr<ScsiCommand> last;
};

// By SCSI a command that gets a unit attention or BUSY was not carried out: the drive takes the
// same block when it comes again, as if the first had never come, and keeps the image whole.
TEST_F(EmulatorFault, ABlockNotCarriedOutIsTakenWhenSentAgain) {
    struct Case {
        const char* name;
        BYTE target;
        int faults;
        BYTE targetStatus;
        BYTE senseKey, asc;
    };
    for (const Case& c : {Case{"unit attention", 1, 1, CheckCondition, 0x06, 0x29},
                          Case{"busy", 2, 1, StatusBusy, 0, 0},
                          Case{"unit attention twice", 3, 2, CheckCondition, 0x06, 0x29}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteBlock(c.target, 0), aspi::SS_COMP);
        for (int i = 0; i < c.faults; ++i) {
            EXPECT_EQ(WriteBlock(c.target, 1), aspi::SS_ERR);
            EXPECT_EQ(last->srb.SRB_HaStat, 0);
            EXPECT_EQ(last->srb.SRB_TargStat, c.targetStatus);
            EXPECT_EQ(last->SenseKey(), c.senseKey);
            EXPECT_EQ(last->Asc(), c.asc);
            EXPECT_EQ(last->Ascq(), 0);
        }
        EXPECT_EQ(WriteBlock(c.target, 1), aspi::SS_COMP);
        EXPECT_EQ(WriteBlock(c.target, 2), aspi::SS_COMP);
        EXPECT_EQ(Kept(c.target), Whole());
    }
}

// A block the drive never answers pends until the limit the program set for the drive, then
// ends as the Linux library ends a request the kernel timed out. The drive did not take it.
TEST_F(EmulatorFault, AHungBlockEndsWithATimeoutAtTheRequestLimit) {
    SetRequestLimit(4, 2);
    EXPECT_EQ(WriteBlock(4, 0), aspi::SS_COMP);
    ScsiCommand& hung = Block(4, 1);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(library.Send(&hung.srb), aspi::SS_PENDING);
    EXPECT_EQ(hung.Wait(), aspi::SS_ERR);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    EXPECT_EQ(hung.srb.SRB_HaStat, aspi::HASTAT_TIMEOUT);
    EXPECT_EQ(hung.srb.SRB_TargStat, 0);
    EXPECT_EQ(hung.SenseKey(), 0);

    EXPECT_EQ(WriteBlock(4, 1), aspi::SS_COMP);
    EXPECT_EQ(WriteBlock(4, 2), aspi::SS_COMP);
    EXPECT_EQ(Kept(4), Whole());
}

// The caller of a request that may never be answered must have an event to wait on; and
// unloading the library ends the wait at once, with the timeout the request would have had.
TEST_F(EmulatorFault, AHungBlockNeedsAnEventAndEndsWhenTheLibraryIsUnloaded) {
    ScsiCommand polled(4, aspi::SRB_DIR_OUT, BlockWriteCdbBytes(checksum, 0, 3), 12, BlockSize);
    EXPECT_EQ(library.Send(&polled.srb), aspi::SS_ERR);

    EXPECT_EQ(WriteBlock(4, 0), aspi::SS_COMP);
    ScsiCommand& hung = Block(4, 1);
    ASSERT_EQ(library.Send(&hung.srb), aspi::SS_PENDING);
    EXPECT_FALSE(hung.EventSet());
    library.Close();
    EXPECT_TRUE(hung.EventSet());
    EXPECT_EQ(hung.srb.SRB_Status, aspi::SS_ERR);
    EXPECT_EQ(hung.srb.SRB_HaStat, aspi::HASTAT_TIMEOUT);
}

TEST_F(EmulatorFault, ASlowBlockTakesItsTimeAndIsTaken) {
    EXPECT_EQ(WriteBlock(5, 0), aspi::SS_COMP);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(WriteBlock(5, 1), aspi::SS_COMP);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    EXPECT_EQ(WriteBlock(5, 2), aspi::SS_COMP);
    EXPECT_EQ(Kept(5), Whole());
}

// A drive that vanishes takes the block, gives no status for it, and is no device from then on.
TEST_F(EmulatorFault, AVanishedDriveTookTheBlockAndIsGone) {
    struct Case {
        const char* name;
        BYTE target;
        BYTE vanishesAt;
        bool imageKept;
    };
    for (const Case& c : {Case{"at the last block", 6, 2, true}, Case{"before it", 7, 1, false}}) {
        SCOPED_TRACE(c.name);
        for (BYTE b = 0; b < c.vanishesAt; ++b) {
            EXPECT_EQ(WriteBlock(c.target, b), aspi::SS_COMP);
        }
        EXPECT_EQ(WriteBlock(c.target, c.vanishesAt), aspi::SS_ERR);
        EXPECT_EQ(last->srb.SRB_HaStat, HaStatNoDevice);
        EXPECT_EQ(last->srb.SRB_TargStat, 0);
        EXPECT_EQ(last->SenseKey(), 0);
        EXPECT_EQ(Kept(c.target), c.imageKept ? Whole() : "(nothing kept)");

        if (c.vanishesAt < 2) {
            EXPECT_EQ(WriteBlock(c.target, c.vanishesAt + 1), aspi::SS_NO_DEVICE);
        }
        ScsiCommand inquiry(c.target, FlagsIn, InquiryCdb(), 6, 255);
        EXPECT_EQ(inquiry.Run(library), aspi::SS_NO_DEVICE);
        aspi::SRB_GDEVBlock type = DevType(0, c.target, 0);
        EXPECT_EQ(library.Send(&type), aspi::SS_NO_DEVICE);
        const auto hold =
            reinterpret_cast<aspi::AspiHoldDriveFn>(library.Symbol(aspi::AspiHoldDriveName));
        ASSERT_NE(hold, nullptr);
        EXPECT_EQ(hold(0, c.target, 0), aspi::HOLD_FAILED);
    }
    // The other drives are still there.
    ScsiCommand inquiry(1, FlagsIn, InquiryCdb(), 6, 255);
    EXPECT_EQ(inquiry.Run(library), aspi::SS_COMP);
}

// As a drive that was reset answers its first readiness test, and is ready after it.
TEST_F(EmulatorFault, ReadinessSenseForTheFirstTestsOnly) {
    ScsiCommand first(8, FlagsNoData, {0x00, 0, 0, 0, 0, 0}, 6, 0);
    EXPECT_EQ(first.Run(library), aspi::SS_ERR);
    EXPECT_EQ(first.srb.SRB_TargStat, CheckCondition);
    EXPECT_EQ(first.SenseKey(), 0x06);
    EXPECT_EQ(first.Asc(), 0x29);
    ScsiCommand second(8, FlagsNoData, {0x00, 0, 0, 0, 0, 0}, 6, 0);
    EXPECT_EQ(second.Run(library), aspi::SS_COMP);
}

}  // namespace
}  // namespace emulator_test

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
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
using fwtest::RandomImage;

// Target 1 keeps a flashed image in flash.bin (beside the configuration), target 2 fails
// block 1, target 3 keeps its image in a folder that does not exist.
constexpr const char* Drives = R"({"adapters": [{"devices": [
    {"target": 1, "lun": 0, "compatible": true, "flashFile": "flash.bin"},
    {"target": 2, "lun": 0, "compatible": true, "failBlock": 1, "flashFile": "fail.bin"},
    {"target": 3, "lun": 0, "compatible": true, "flashFile": "missing/flash.bin"}
]}]})";

// Sends flash images block by block to the emulated drives and checks which writes are accepted,
// which sense ends a refused flash and when an image file is kept. WriteBlock builds and runs one
// command, and Flash strings such writes into a whole image. The command stays in the fixture, so
// ExpectRefused judges the latest write and must follow it. The malformed sequences run on the
// same fixture, with a list of steps in place of Flash.
class EmulatorFlash : public testing::Test {
  protected:
    // One block write as the program sends it; change may spoil it first.
    BYTE WriteBlock(BYTE target, const std::vector<BYTE>& image, std::uint32_t checksum, BYTE index,
                    BYTE count, const std::function<void(ScsiCommand&)>& change = {}) {
        // Replacing the pointer frees the previous command, so only the newest SRB and its sense
        // can still be inspected after the return.
        last = std::make_unique<ScsiCommand>(
            target, FlagsOut, BlockWriteCdbBytes(checksum, index, count), 12, BlockSize);
        const std::size_t offset = static_cast<std::size_t>(index) * BlockSize;
        // A block past the end of the image is still sent, but without image data: index 3 of a
        // three-block image would need four blocks, so nothing is copied. IndexNotBelowCount
        // relies on this.
        if (offset + BlockSize <= image.size()) {
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), BlockSize,
                        last->buffer.begin());
        }
        // Runs after the CDB and data are in place, so it can override either. An empty function
        // must be skipped, since calling it throws.
        if (change) {
            change(*last);
        }
        return last->Run(library);
    }

    // Every block in order; the status of the last one.
    BYTE Flash(BYTE target, const std::vector<BYTE>& image, std::uint32_t checksum) {
        // The count travels in one byte, so the image must be between 1 and 255 whole blocks.
        const auto count = static_cast<BYTE>(image.size() / BlockSize);
        // With three blocks the loop sends 0 and 1, which must succeed; block 2 is left to the
        // return below, so the caller decides how the flash should end.
        for (BYTE i = 0; i + 1 < count; ++i) {
            EXPECT_EQ(WriteBlock(target, image, checksum, i, count), aspi::SS_COMP) << int(i);
        }
        return WriteBlock(target, image, checksum, count - 1, count);
    }

    // Needs an earlier WriteBlock, as the pointer is null until then. The key and code vary with
    // the cause; the qualifier is zero in every refusal checked here.
    void ExpectRefused(BYTE key, BYTE asc) const {
        EXPECT_EQ(last->srb.SRB_Status, aspi::SS_ERR);
        EXPECT_EQ(last->srb.SRB_TargStat, CheckCondition);
        EXPECT_EQ(last->SenseKey(), key);
        EXPECT_EQ(last->Asc(), asc);
        EXPECT_EQ(last->Ascq(), 0);
    }

    // Must be declared before the library, whose initializer writes the configuration into this
    // folder. Destruction runs in reverse, so the library goes first.
    TempDir dir;
    EmulatorLibrary library{dir.Write("drives.json", Drives)};
    std::unique_ptr<ScsiCommand> last;
};

TEST_F(EmulatorFlash, ACompleteValidFlashKeepsTheImage) {
    const auto image = RandomImage(3, 1);
    EXPECT_EQ(Flash(1, image, ImageChecksumOf(image.data(), image.size())), aspi::SS_COMP);
    // Building the string from iterators keeps zero bytes, so the comparison covers the whole
    // image.
    EXPECT_EQ(ReadFile(dir.File("flash.bin")), std::string(image.begin(), image.end()));
}

TEST_F(EmulatorFlash, BlockZeroStartsANewFlash) {
    const auto first = RandomImage(3, 1);
    // Shorter than the first image, so blocks left over from the abandoned flash would show up as
    // extra bytes in the file.
    const auto second = RandomImage(2, 2);
    const std::uint32_t firstChecksum = ImageChecksumOf(first.data(), first.size());
    EXPECT_EQ(WriteBlock(1, first, firstChecksum, 0, 3), aspi::SS_COMP);
    EXPECT_EQ(WriteBlock(1, first, firstChecksum, 1, 3), aspi::SS_COMP);
    // Index 0 arrives where index 2 was due, with a new count and checksum, and must be accepted
    // all the same.
    EXPECT_EQ(Flash(1, second, ImageChecksumOf(second.data(), second.size())), aspi::SS_COMP);
    EXPECT_EQ(ReadFile(dir.File("flash.bin")), std::string(second.begin(), second.end()));
}

TEST_F(EmulatorFlash, AChecksumMismatchFailsTheLastBlockAndKeepsNothing) {
    const auto image = RandomImage(3, 1);
    // All three blocks carry the same wrong checksum, so they agree with each other and the first
    // two must pass. The mismatch can only show once the whole image has arrived.
    EXPECT_EQ(Flash(1, image, ImageChecksumOf(image.data(), image.size()) ^ 0x00010000U),
              aspi::SS_ERR);
    ExpectRefused(0x05, 0x26);
    EXPECT_FALSE(std::filesystem::exists(dir.File("flash.bin")));
}

TEST_F(EmulatorFlash, TheFailingBlockEndsWithAWriteErrorAndKeepsNothing) {
    const auto image = RandomImage(3, 1);
    const std::uint32_t checksum = ImageChecksumOf(image.data(), image.size());
    EXPECT_EQ(WriteBlock(2, image, checksum, 0, 3), aspi::SS_COMP);
    EXPECT_EQ(WriteBlock(2, image, checksum, 1, 3), aspi::SS_ERR);
    ExpectRefused(0x03, 0x0C);
    // Block 2 would be next in order, but the error on block 1 closed the flash, so it is refused
    // too.
    EXPECT_EQ(WriteBlock(2, image, checksum, 2, 3), aspi::SS_ERR) << "the flash has ended";
    EXPECT_FALSE(std::filesystem::exists(dir.File("fail.bin")));
}

// The drive took the image but it could not be kept: the flash must not look successful. A link
// in place of the file is not followed, nor replaced: in a shared folder such as /tmp someone
// else may have put it there, naming a file of this user's.
TEST_F(EmulatorFlash, AnImageThatCannotBeKeptFailsTheLastBlock) {
    // Its known text shows at the end whether anything was written through the link.
    const std::string victim = dir.Write("someone-elses", "left alone\n");
    struct Case {
        const char* name;
        BYTE target;
        // Prepares the folder just before the flash. The link it creates stays there for the
        // checks after the loop.
        std::function<void()> spoil;
        std::string said;
    };
    const Case cases[] = {
        {"NoSuchFolder", 3, [] {}, dir.File("missing/flash.bin") + ": No such file or directory"},
        {"LinkInPlaceOfTheFile", 1,
         [&] { std::filesystem::create_symlink(victim, dir.File("flash.bin")); },
         dir.File("flash.bin") + " is a symbolic link, which is not followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // With a single block, index 0 is also the last, so the failure to keep the image must
        // show in that one write.
        const auto image = RandomImage(1, 1);
        BYTE status = 0;
        const std::string messages = CaptureStderr(
            [&] { status = Flash(c.target, image, ImageChecksumOf(image.data(), image.size())); });
        EXPECT_EQ(status, aspi::SS_ERR);
        ExpectRefused(0x03, 0x0C);
        EXPECT_NE(messages.find(c.said), std::string::npos) << messages;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("flash.bin")));
    EXPECT_EQ(ReadFile(victim), "left alone\n");
    // Nothing was left behind under a temporary name.
    std::size_t files = 0;
    // Lists only the top level, where a newly created "missing" folder would also raise the count.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 3U);  // drives.json, the victim and the link
}

// A sequence of block writes of a three-block image, each with how it must end.
struct Step {
    BYTE index;
    // The count claimed in the CDB, which may differ from the three blocks the image really has.
    BYTE count;
    bool accepted;
    std::function<void(ScsiCommand&)> change = {};
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SequenceCase.
void PrintTo(const SequenceCase& c, std::ostream* out) {
    *out << c.name;
}

class MalformedFlash : public EmulatorFlash, public testing::WithParamInterface<SequenceCase> {};

TEST_P(MalformedFlash, EndsWithInvalidFieldAndKeepsNothing) {
    const auto image = RandomImage(3, 7);
    const std::uint32_t checksum = ImageChecksumOf(image.data(), image.size());
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        const BYTE status = WriteBlock(1, image, checksum, step.index, step.count, step.change);
        if (step.accepted) {
            EXPECT_EQ(status, aspi::SS_COMP);
        } else {
            // The returned status is not compared here, because ExpectRefused reads it from the
            // SRB.
            ExpectRefused(0x05, 0x24);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("flash.bin")));
}

// Alters both copies of the checksum, so that they still match and only the comparison with block
// 0 can refuse the write. ChecksumCopiesDiffer changes a single copy instead.
const auto otherChecksum = [](ScsiCommand& c) {
    c.srb.CDBByte[3] ^= 1;
    c.srb.CDBByte[9] ^= 1;
};

// Accepted steps bring the flash to the point where one thing goes wrong. The last case then
// resends block 1 correctly and still expects a refusal, because only block 0 can start again. The
// names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Emulator, MalformedFlash,
    testing::Values(
        SequenceCase{"StartsAtBlockOne", {{1, 3, false}}},
        SequenceCase{"SkipsABlock", {{0, 3, true}, {2, 3, false}}},
        SequenceCase{"RepeatsABlock", {{0, 3, true}, {1, 3, true}, {1, 3, false}}},
        SequenceCase{"CountChanges", {{0, 3, true}, {1, 4, false}}},
        SequenceCase{"ChecksumChanges", {{0, 3, true}, {1, 3, false, otherChecksum}}},
        SequenceCase{"ChecksumCopiesDiffer",
                     {{0, 3, false, [](ScsiCommand& c) { c.srb.CDBByte[8] ^= 1; }}}},
        SequenceCase{"Byte6IsNotOne",
                     {{0, 3, false, [](ScsiCommand& c) { c.srb.CDBByte[6] = 0; }}}},
        SequenceCase{"IndexNotBelowCount", {{3, 3, false}}},
        SequenceCase{"CountZero", {{0, 0, false}}},
        SequenceCase{"ShortBlock",
                     {{0, 3, true},
                      {1, 3, false, [](ScsiCommand& c) { c.srb.SRB_BufLen = BlockSize - 1; }}}},
        SequenceCase{"LongerThanABlock",
                     {{0, 3, false,
                       [](ScsiCommand& c) {
                           // The buffer must really hold the extra byte that the length claims.
                           // Resizing can move the storage, so the pointer in the SRB is set again
                           // afterwards.
                           c.buffer.resize(2 * BlockSize);
                           c.srb.SRB_BufPointer = c.buffer.data();
                           c.srb.SRB_BufLen = BlockSize + 1;
                       }}}},
        SequenceCase{"DataInDirection",
                     {{0, 3, false, [](ScsiCommand& c) { c.srb.SRB_Flags = FlagsIn; }}}},
        SequenceCase{"NoDirection",
                     {{0, 3, false, [](ScsiCommand& c) { c.srb.SRB_Flags = FlagsNoData; }}}},
        SequenceCase{"CdbOf10Bytes",
                     {{0, 3, false, [](ScsiCommand& c) { c.srb.SRB_CDBLen = 10; }}}},
        SequenceCase{"GoesOnAfterARefusedBlock",
                     {{0, 3, true},
                      {1, 3, false, [](ScsiCommand& c) { c.srb.SRB_Flags = FlagsNoData; }},
                      {1, 3, false},
                      {2, 3, false}}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace emulator_test

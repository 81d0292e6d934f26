// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/FlashProcedure.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/Checksum.h"
#include "platform/framework/AppMessageBox.h"
#include "platform/winapi/File.h"
#include "tests/support/DriveFaults.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/FlashCommands.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;

constexpr unsigned SS_COMP = 0x01;

// What the flash told its observer and guard, in order; the guard's calls note how many requests
// the drive had completed by then.
class Recorder : public FlashObserver, public FlashWriteGuard {
  public:
    explicit Recorder(const std::string& transcript) : transcript(transcript) {}

    void ImageAccepted(std::uint32_t blockCount) override {
        events.push_back("accepted " + std::to_string(blockCount));
    }
    void BlockWritten(std::uint32_t blocksWritten) override {
        events.push_back("block " + std::to_string(blocksWritten));
    }
    void RequestRepeated(const RepeatedRequest& repeated) override {
        events.push_back("repeated " + std::to_string(static_cast<int>(repeated.kind)) + " " +
                         std::to_string(repeated.block) + " " + std::to_string(repeated.attempt));
    }
    void WritesBegin() override { events.push_back("begin after " + Completed()); }
    void WritesEnd() override { events.push_back("end after " + Completed()); }

    std::vector<std::string> events;

  private:
    std::string Completed() const { return std::to_string(ReadTranscript(transcript).size()); }
    const std::string& transcript;
};

// FlashFirmware on one emulated drive, in this process.
class FlashProcedureTest : public ::testing::Test {
  protected:
    void Open(const EmulatedDrive& drive = {}) {
        emulator = UseEmulatedDrive(folder, drive);
        ASSERT_TRUE(access.LoadAspi());
        ASSERT_TRUE(access.ScanDrives());
        ASSERT_EQ(access.driveCount, 1);
        warnedOf = access.Identity(0);
        scanned = ReadTranscript(emulator.transcript).size();
    }

    void Load(std::uint32_t blocks) {
        imageBytes = fwtest::RandomImage(blocks, 3);
        const std::string path =
            folder.Write("fw.cvt", fwtest::Cvt(fwtest::Header("TEST MODEL", "T001"), imageBytes));
        winapi::CFile file;
        ASSERT_TRUE(file.Open(path)) << file.LastError();
        ASSERT_TRUE(image.LoadFromCvt(file).Loaded());
    }

    FlashOutcome Flash(bool disableDriveChecking = false) {
        FlashOptions options;
        options.disableDriveChecking = disableDriveChecking;
        return FlashFirmware(access, 0, image, warnedOf, options, recorder, recorder);
    }

    // The requests of the flash, after those of the scan, without the hold of the drive and its
    // release around them, which HoldAround tells.
    std::vector<json> Sent() const {
        std::vector<json> all = ReadTranscript(emulator.transcript);
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(scanned));
        if (!all.empty() && all.front()["request"] == "hold") {
            all.erase(all.begin());
        }
        if (!all.empty() && all.back()["request"] == "release") {
            all.pop_back();
        }
        return all;
    }

    // The hold's result and whether it was released, as the transcript shows them; nothing
    // when the flash never asked for a hold.
    struct Hold {
        int status;
        bool released;
        friend bool operator==(const Hold&, const Hold&) = default;
    };
    std::optional<Hold> HoldAround() const {
        const std::vector<json> all = ReadTranscript(emulator.transcript);
        if (all.size() <= scanned || all[scanned]["request"] != "hold") {
            return std::nullopt;
        }
        const bool released = all.size() > scanned + 1 && all.back()["request"] == "release";
        return Hold{all[scanned]["status"].get<int>(), released};
    }

    std::size_t BlockWrites() const {
        std::size_t writes = 0;
        for (const json& request : Sent()) {
            writes += IsBlockWrite(request) ? 1 : 0;
        }
        return writes;
    }

    TempDir folder;
    EmulatedDriveFiles emulator;
    framework::StderrMessageBox messages;
    CDriveAccess access{messages};
    FirmwareImage image;
    std::vector<std::uint8_t> imageBytes;
    Recorder recorder{emulator.transcript};
    DriveIdentity warnedOf;
    std::size_t scanned = 0;
};

class FlashSequenceTest : public FlashProcedureTest,
                          public ::testing::WithParamInterface<DriveChecking> {};

TEST_P(FlashSequenceTest, ChecksThenEveryBlockInOrderWithTheGuardAroundTheWrites) {
    Open();
    Load(64);
    const std::uint32_t checksum = ImageChecksumOf(imageBytes.data(), imageBytes.size());

    const FlashOutcome outcome = Flash(GetParam().off);
    EXPECT_EQ(outcome.result, FlashResult::Flashed);
    EXPECT_EQ(outcome.blocksWritten, 64U);
    EXPECT_FALSE(outcome.BlockWriteSent());

    const std::vector<json> sent = Sent();
    const std::vector<std::string>& checks = GetParam().beforeBlocks;
    ASSERT_EQ(sent.size(), checks.size() + 64);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const bool dataIn = checks[i] == CapabilitiesCdb;
        EXPECT_EQ(sent[i]["cdb"], checks[i]);
        EXPECT_EQ(sent[i]["flags"], dataIn ? 0x48 : 0x40);
        EXPECT_EQ(sent[i]["buflen"], dataIn ? 16384 : 0);
        EXPECT_EQ(sent[i]["status"], SS_COMP);
    }
    for (unsigned b = 0; b < 64; ++b) {
        const json& write = sent[checks.size() + b];
        EXPECT_EQ(write["cdb"], BlockWriteCdb(checksum, b, 64)) << "block " << b;
        EXPECT_EQ(write["flags"], 0x50);
        EXPECT_EQ(write["buflen"], 16384);
        const auto crc = ::crc32(::crc32(0L, Z_NULL, 0), imageBytes.data() + b * 16384U, 16384);
        EXPECT_EQ(write["crc32"], crc) << "block " << b;
        EXPECT_EQ(write["status"], SS_COMP);
    }
    EXPECT_EQ(ReadBytes(emulator.flashFile), imageBytes);

    // The drive is held before the first check and released after the guard ends.
    EXPECT_EQ(HoldAround(), (Hold{0, true}));
    const std::size_t held = scanned + 1;
    std::vector<std::string> expected{"accepted 64",
                                      "begin after " + std::to_string(held + checks.size())};
    for (int b = 1; b <= 64; ++b) {
        expected.push_back("block " + std::to_string(b));
    }
    expected.push_back("end after " + std::to_string(held + checks.size() + 64));
    EXPECT_EQ(recorder.events, expected);
}

INSTANTIATE_TEST_SUITE_P(DriveChecking, FlashSequenceTest,
                         ::testing::ValuesIn(DriveCheckingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// 255 blocks is the most a block write can number: the index and the count each fit one byte
// only up to there, so a slip to 256 or a count taken from the index shows here first.
TEST_F(FlashProcedureTest, SendsAll255Blocks) {
    Open();
    Load(255);
    const std::uint32_t checksum = ImageChecksumOf(imageBytes.data(), imageBytes.size());
    EXPECT_EQ(Flash().result, FlashResult::Flashed);
    const std::vector<json> sent = Sent();
    ASSERT_EQ(sent.size(), 3U + 255U);
    for (unsigned b = 0; b < 255; ++b) {
        EXPECT_EQ(sent[3 + b]["cdb"], BlockWriteCdb(checksum, b, 255)) << "block " << b;
    }
    EXPECT_EQ(ReadBytes(emulator.flashFile), imageBytes);
    EXPECT_EQ(recorder.events.at(recorder.events.size() - 2), "block 255");
}

// How a flash can be refused before any block write, and how far it got.
struct Refusal {
    const char* name;
    EmulatedDrive drive;
    std::function<void(FirmwareImage&)> spoil;
    FlashResult result;
    std::uint32_t readiness;
    std::optional<int> hold;        // the hold's result, when the flash asked for one
    std::vector<std::string> sent;  // the CDBs the drive got
    // The drive the user was warned about, when it is not the one at the address.
    std::optional<std::string> warnedOfText = std::nullopt;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class FlashRefusalTest : public FlashProcedureTest,
                         public ::testing::WithParamInterface<Refusal> {};

TEST_P(FlashRefusalTest, SendsNoBlockWriteAndTakesNoGuard) {
    const Refusal& c = GetParam();
    Open(c.drive);
    Load(4);
    if (c.spoil) {
        c.spoil(image);
    }
    if (c.warnedOfText) {
        warnedOf.text = *c.warnedOfText;
    }
    const FlashOutcome outcome = Flash();
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.blocksWritten, 0U);
    EXPECT_EQ(outcome.readiness, c.readiness);
    // A drive that could not be held says why, so that the user is told what to do.
    const DriveHold hold = !c.drive.holdRefused                ? DriveHold::Held
                           : *c.drive.holdRefused == "mounted" ? DriveHold::Mounted
                                                               : DriveHold::InUse;
    EXPECT_EQ(outcome.hold, hold);
    EXPECT_FALSE(outcome.BlockWriteSent());

    std::vector<std::string> cdbs;
    for (const json& request : Sent()) {
        cdbs.push_back(request["cdb"]);
    }
    EXPECT_EQ(cdbs, c.sent);
    // A hold taken is released; one refused is not.
    if (c.hold) {
        EXPECT_EQ(HoldAround(), (Hold{*c.hold, *c.hold == 0}));
    } else {
        EXPECT_EQ(HoldAround(), std::nullopt);
    }
    // The image checks come before the observer hears of the image; the drive's answers after.
    const std::vector<std::string> accepted{"accepted 4"};
    EXPECT_EQ(recorder.events, c.hold ? accepted : std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));
}

// An image of no blocks in memory, which no loader lets through: a flash of it would send
// nothing and report success.
void MakeEmpty(FirmwareImage& image) {
    image.imageBytes = NewImageBuffer(1);
    image.imageSize = 0;
    image.blockCount = 0;
    image.blockTable = std::make_unique<const std::uint8_t*[]>(1);
    image.storedChecksum = 0;
}

// An image of 256 blocks in memory, which no loader lets through.
void MakeTooLarge(FirmwareImage& image) {
    const std::vector<std::uint8_t> big = fwtest::RandomImage(256, 5);
    image.imageBytes = NewImageBuffer(big.size());
    std::copy(big.begin(), big.end(), image.imageBytes.get());
    image.imageSize = static_cast<std::uint32_t>(big.size());
    image.blockCount = 256;
    image.blockTable = std::make_unique<const std::uint8_t*[]>(256);
    for (std::uint32_t b = 0; b < 256; ++b) {
        image.blockTable[b] = image.imageBytes.get() + b * 16384U;
    }
    image.storedChecksum = ImageChecksumOf(big.data(), big.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashRefusalTest,
    ::testing::Values(
        Refusal{"NoImage",
                {},
                [](FirmwareImage& image) { image.ResetImage(); },
                FlashResult::NoFirmware,
                0,
                std::nullopt,
                {}},
        // Memory went bad since loading.
        Refusal{"ChecksumMismatch",
                {},
                [](FirmwareImage& image) { image.imageBytes[5] ^= 0x40; },
                FlashResult::ChecksumMismatch,
                0,
                std::nullopt,
                {}},
        Refusal{"TooLarge", {}, MakeTooLarge, FlashResult::TooLarge, 0, std::nullopt, {}},
        Refusal{"EmptyImage", {}, MakeEmpty, FlashResult::NoFirmware, 0, std::nullopt, {}},
        // Another program holds the drive, or its disc is mounted: not even the readiness test
        // is sent.
        Refusal{
            "HeldElsewhere", DriveHoldRefused("in-use"), nullptr, FlashResult::NotHeld, 0, 2, {}},
        Refusal{
            "DiscMounted", DriveHoldRefused("mounted"), nullptr, FlashResult::NotHeld, 0, 1, {}},
        // The drive at the address is not the one the warning named (another drive was put
        // there since the list was made): held, it is sent nothing at all.
        Refusal{"AnotherDrive",
                {},
                nullptr,
                FlashResult::DriveChanged,
                0,
                0,
                {},
                "BENQ    DVD DD DW1655   BCIB"},
        Refusal{"BecomingReady",
                DriveWithReadinessSense({2, 0x04, 1}),
                nullptr,
                FlashResult::NotReady,
                0x020401,
                0,
                {TestUnitReadyCdb}},
        Refusal{"NoDiscOtherQualifier",
                DriveWithReadinessSense({2, 0x3A, 1}),
                nullptr,
                FlashResult::NotReady,
                0x023A01,
                0,
                {TestUnitReadyCdb}},
        Refusal{"MediumError",
                DriveWithReadinessSense({3, 0x11, 0}),
                nullptr,
                FlashResult::NotReady,
                0x031100,
                0,
                {TestUnitReadyCdb}},
        // The readiness test failed on the way and brought no sense: it tells nothing of the
        // drive, although its code reads as ready.
        Refusal{"ReadinessFailsWithoutSense",
                DriveFailingReadinessWithoutSense(),
                nullptr,
                FlashResult::NotReady,
                0,
                0,
                {TestUnitReadyCdb}},
        // A drive that stopped answering the vendor probes since the list was filled.
        Refusal{"Incompatible",
                IncompatibleDrive(),
                nullptr,
                FlashResult::NotCompatible,
                0,
                0,
                {TestUnitReadyCdb, VendorProbe1Cdb}}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive without a disc can be flashed.
TEST_F(FlashProcedureTest, DriveWithoutDiscIsFlashed) {
    Open(DriveWithReadinessSense({2, 0x3A, 0}));
    Load(4);
    EXPECT_EQ(Flash().result, FlashResult::Flashed);
    EXPECT_EQ(ReadBytes(emulator.flashFile), imageBytes);
}

struct Failure {
    const char* name;
    int failBlock;
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class FlashFailureTest : public FlashProcedureTest,
                         public ::testing::WithParamInterface<Failure> {};

TEST_P(FlashFailureTest, StopsAtTheRefusedBlockAndSaysHowManyWereTaken) {
    const unsigned k = static_cast<unsigned>(GetParam().failBlock);
    Open(DriveFailingBlock(GetParam().failBlock));
    Load(8);
    const FlashOutcome outcome = Flash();
    EXPECT_EQ(outcome.result, FlashResult::BlockFailed);
    EXPECT_EQ(outcome.blocksWritten, k);
    EXPECT_TRUE(outcome.BlockWriteSent());

    const std::vector<json> sent = Sent();
    ASSERT_EQ(sent.size(), 3U + k + 1);  // the checks, the blocks taken, the refused one
    EXPECT_EQ(sent.back()["cdb"],
              BlockWriteCdb(ImageChecksumOf(imageBytes.data(), imageBytes.size()), k, 8));
    EXPECT_NE(sent.back()["status"], SS_COMP);
    EXPECT_FALSE(std::filesystem::exists(emulator.flashFile));

    // The hold lasts until after the refused block.
    EXPECT_EQ(HoldAround(), (Hold{0, true}));
    std::vector<std::string> expected{"accepted 8", "begin after " + std::to_string(scanned + 4)};
    for (unsigned b = 1; b <= k; ++b) {
        expected.push_back("block " + std::to_string(b));
    }
    expected.push_back("end after " + std::to_string(scanned + 4 + k + 1));
    EXPECT_EQ(recorder.events, expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, FlashFailureTest,
                         ::testing::Values(Failure{"First", 0}, Failure{"Fourth", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive that misbehaves at one request of the flash, and how the flash goes on or ends.
struct Misbehaving {
    const char* name;
    EmulatedDrive drive;
    FlashResult result;
    std::uint32_t blocksWritten;
    std::uint32_t repeated;
    // The flash's requests, each as "CDB status": "tur", "fd", "5a" or the block's index.
    std::vector<std::string> sent;
    bool imageKept;         // the drive has the whole image
    bool timedOut = false;  // the request that ended the flash got no answer in time
};

void PrintTo(const Misbehaving& misbehaving, std::ostream* out) {
    *out << misbehaving.name;
}

class FlashMisbehavingDriveTest : public FlashProcedureTest,
                                  public ::testing::WithParamInterface<Misbehaving> {
  protected:
    // What Sent() holds, in the short form of Misbehaving::sent.
    std::vector<std::string> ShortSent() const {
        std::vector<std::string> sent;
        for (const json& request : Sent()) {
            const std::string cdb = request["cdb"];
            const std::string what = cdb == TestUnitReadyCdb  ? "tur"
                                     : cdb == VendorProbe1Cdb ? "fd"
                                     : cdb == CapabilitiesCdb ? "5a"
                                     : IsBlockWrite(request)  ? cdb.substr(10, 2)
                                                              : cdb;
            sent.push_back(what + " " + std::to_string(request["status"].get<int>()));
        }
        return sent;
    }
};

TEST_P(FlashMisbehavingDriveTest, RepeatsWhatWasNotCarriedOutAndTellsAnUnansweredLastBlock) {
    const Misbehaving& c = GetParam();
    Open(c.drive);
    Load(4);
    FlashOptions options;
    options.blockWriteLimit = 1;
    const FlashOutcome outcome =
        FlashFirmware(access, 0, image, warnedOf, options, recorder, recorder);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.blocksWritten, c.blocksWritten);
    EXPECT_EQ(outcome.repeated, c.repeated);
    EXPECT_EQ(ShortSent(), c.sent);
    EXPECT_EQ(outcome.answer.TimedOut(), c.timedOut);
    if (c.timedOut) {
        EXPECT_EQ(outcome.answer.timeLimit, 1U);
    }
    // The block writes' own limit ends with them.
    EXPECT_EQ(access.requestLimit[0], aspi::RequestLimitDefault);
    EXPECT_EQ(HoldAround(), (Hold{0, true}));

    // Each repetition is told before it is sent, counted from 1.
    unsigned told = 0;
    for (const std::string& event : recorder.events) {
        told += event.starts_with("repeated ") ? 1 : 0;
    }
    EXPECT_EQ(told, c.repeated);
    EXPECT_EQ(
        std::filesystem::exists(emulator.flashFile) && ReadBytes(emulator.flashFile) == imageBytes,
        c.imageKept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashMisbehavingDriveTest,
    ::testing::Values(
        Misbehaving{"UnitAttentionAtABlock",
                    DriveWithBlockFault("unitAttention", 2),
                    FlashResult::Flashed,
                    4,
                    1,
                    {"tur 1", "fd 1", "5a 1", "00 1", "01 1", "02 4", "02 1", "03 1"},
                    true},
        Misbehaving{"BusyAtABlock",
                    DriveWithBlockFault("busy", 2),
                    FlashResult::Flashed,
                    4,
                    1,
                    {"tur 1", "fd 1", "5a 1", "00 1", "01 1", "02 4", "02 1", "03 1"},
                    true},
        Misbehaving{"UnitAttentionAtTheReadinessTest",
                    DriveResetBeforeReadiness(),
                    FlashResult::Flashed,
                    4,
                    1,
                    {"tur 4", "tur 1", "fd 1", "5a 1", "00 1", "01 1", "02 1", "03 1"},
                    true},
        // Three repetitions, no more: then the block failed.
        Misbehaving{"UnitAttentionOnEveryTry",
                    DriveWithBlockFault("unitAttention", 2, 4),
                    FlashResult::BlockFailed,
                    2,
                    3,
                    {"tur 1", "fd 1", "5a 1", "00 1", "01 1", "02 4", "02 4", "02 4", "02 4"},
                    false},
        // A timeout is no reason to send the block again: the drive may be writing it.
        Misbehaving{"HangAtABlock",
                    DriveWithBlockFault("hang", 1),
                    FlashResult::BlockFailed,
                    1,
                    0,
                    {"tur 1", "fd 1", "5a 1", "00 1", "01 4"},
                    false,
                    true},
        Misbehaving{"HangAtTheLastBlock",
                    DriveWithBlockFault("hang", 3),
                    FlashResult::LastBlockUnanswered,
                    3,
                    0,
                    {"tur 1", "fd 1", "5a 1", "00 1", "01 1", "02 1", "03 4"},
                    false,
                    true},
        Misbehaving{"VanishAfterTheLastBlock",
                    DriveWithBlockFault("vanish", 3),
                    FlashResult::LastBlockUnanswered,
                    3,
                    0,
                    {"tur 1", "fd 1", "5a 1", "00 1", "01 1", "02 1", "03 4"},
                    true},
        // Gone before the end, the drive holds part of the image: a failed block as ever.
        Misbehaving{"VanishAfterAnEarlierBlock",
                    DriveWithBlockFault("vanish", 2),
                    FlashResult::BlockFailed,
                    2,
                    0,
                    {"tur 1", "fd 1", "5a 1", "00 1", "01 1", "02 4"},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

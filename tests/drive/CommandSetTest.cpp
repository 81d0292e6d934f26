// SPDX-License-Identifier: GPL-3.0-or-later
// The drive command set and ExecuteAndWait on emulated drives, checked through the emulator's
// transcript. All tests use the one configuration below; the drive index is the target id.

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drive/Compatibility.h"
#include "firmware/Checksum.h"
#include "tests/drive/EmulatorRun.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/FlashCommands.h"
#include "tests/support/TempDir.h"

namespace {

using fwtest::RandomImage;
using nlohmann::json;

// These constants serve both as target ids in Config and as indexes into the scanned table. The
// two agree because Config lists the devices in ascending target order on one adapter, so a new
// device belongs at the end, with the expected driveCount raised to match.
constexpr std::uint8_t Ready = 0;
constexpr std::uint8_t Other = 1;  // not BenQ-compatible, no disc
constexpr std::uint8_t BecomingReady = 2;
constexpr std::uint8_t OddKeyByte = 3;
constexpr std::uint8_t NoSense = 4;
constexpr std::uint8_t Pending = 5;
constexpr std::uint8_t FailsBlock1 = 6;
constexpr std::uint8_t Flashable = 7;
// Size of one firmware block, and also the longest buffer ProbeCapabilitiesPage accepts: one byte
// more is refused.
constexpr std::uint32_t BlockSize = 16384;

// Gives each drive a single trait to test. A turSense triple holds sense key, code and qualifier,
// so {2, 4, 1} is what TestUnitReady must report as 0x020401. The flash files lie in dir, where
// the tests can look for them after the writes.
json Config(const TempDir& dir) {
    return {
        {"adapters",
         {{{"devices",
            {Device(Ready, 0, {{"compatible", true}}),
             Device(Other, 0, {{"turSense", {2, 0x3A, 0}}}),
             Device(BecomingReady, 0, {{"compatible", true}, {"turSense", {2, 4, 1}}}),
             Device(OddKeyByte, 0, {{"turSense", {0x62, 0x3A, 0}}}),
             Device(NoSense, 0, {{"turFailsWithoutSense", true}}),
             Device(Pending, 0,
                    {{"compatible", true}, {"pendingMs", 40}, {"turSense", {2, 58, 0}}}),
             Device(
                 FailsBlock1, 0,
                 {{"compatible", true}, {"failBlock", 1}, {"flashFile", dir.File("failed.bin")}}),
             Device(Flashable, 0,
                    {{"compatible", true}, {"flashFile", dir.File("flashed.bin")}})}}}}}};
}

// Runs checks on the scanned drive table of Config.
void OnCommandDrives(const std::function<void(EmulatorRun&, const TempDir&)>& checks) {
    // Created before the fork, so the child's checks and the emulator configuration name the same
    // directory. The child leaves through _exit and does not remove it; the parent does, after the
    // child has ended.
    TempDir dir;
    OnEmulatedDrives(Config(dir), [&](EmulatorRun& run) {
        ASSERT_TRUE(run.drive.ScanDrives());
        ASSERT_EQ(run.drive.driveCount, 8);
        // Discards the requests of the scan, so that the first NewRequests call in a test returns
        // just what the test itself sent.
        run.NewRequests();
        checks(run, dir);
    });
}

// Builds the line NewRequests should return for a request on adapter 0, lun 0. Exec(0, 72,
// "120000002400", 36) gives "exec 0:0:0 flags=72 cdb=120000002400 buflen=36".
std::string Exec(std::uint8_t target, int flags, const std::string& cdb, std::uint32_t buflen) {
    return "exec 0:" + std::to_string(target) + ":0 flags=" + std::to_string(flags) +
           " cdb=" + cdb + " buflen=" + std::to_string(buflen);
}

// The result is key << 16 | code << 8 | qualifier, and 0 stands for ready. For OddKeyByte the
// first sense value 0x62 is masked to 2, so {0x62, 0x3A, 0} becomes 0x023A00, the same as for a
// plain 2.
TEST(TestUnitReady, PacksSenseKeyCodeAndQualifier) {
    struct Case {
        std::uint8_t drive;
        std::uint32_t code;
    };
    const Case cases[] = {
        {Ready, 0},
        {Other, 0x023A00},
        {BecomingReady, 0x020401},
        {OddKeyByte, 0x023A00},  // only the low four bits of sense byte 2 are the key
        {NoSense, 0},            // a failure that brought back no sense reads as ready
        {Pending, 0x023A00},     // the sense arrives only once the wait has ended
    };
    OnCommandDrives([&](EmulatorRun& run, const TempDir&) {
        for (const Case& c : cases) {
            SCOPED_TRACE("drive " + std::to_string(c.drive));
            EXPECT_EQ(run.drive.TestUnitReady(c.drive), c.code);
            // One request per call: TestUnitReady neither retries a failure nor sends a separate
            // command to fetch the sense.
            EXPECT_EQ(run.NewRequests(),
                      std::vector<std::string>{Exec(c.drive, 64, TestUnitReadyCdb, 0)});
        }
    });
}

// IsCompatibleDrive needs both probes to succeed and sends them in a fixed order. A drive that
// accepts them costs two requests, one that refuses the first costs one.
TEST(VendorProbes, SendTheBenqCommandsAndStopAtTheFirstRefusal) {
    OnCommandDrives([](EmulatorRun& run, const TempDir&) {
        EXPECT_TRUE(IsCompatibleDrive(run.drive, Ready));
        EXPECT_EQ(run.NewRequests(),
                  (std::vector<std::string>{Exec(Ready, 64, VendorProbe1Cdb, 0),
                                            Exec(Ready, 64, VendorProbe2Cdb, 0)}));

        EXPECT_TRUE(IsCompatibleDrive(run.drive, Pending));
        EXPECT_EQ(run.NewRequests().size(), 2U);

        EXPECT_FALSE(IsCompatibleDrive(run.drive, Other));
        EXPECT_EQ(run.NewRequests(), std::vector<std::string>{Exec(Other, 64, VendorProbe1Cdb, 0)});

        // Called directly, the second probe does reach this drive. Its absence from the transcript
        // above is therefore due to IsCompatibleDrive stopping early.
        EXPECT_FALSE(run.drive.ProbeVendorId2(Other));
        EXPECT_EQ(run.NewRequests(), std::vector<std::string>{Exec(Other, 64, VendorProbe2Cdb, 0)});

        // A slot past the table is refused before anything is sent.
        EXPECT_FALSE(run.drive.ProbeVendorId1(8));
        EXPECT_FALSE(IsCompatibleDrive(run.drive, CDriveAccess::MaxDrives));
        // The refusal returns 0, the same value as a ready drive, so a caller cannot recognise a
        // bad index from this result.
        EXPECT_EQ(run.drive.TestUnitReady(8), 0U);
        EXPECT_TRUE(run.NewRequests().empty());
    });
}

// The caller's length changes only buflen; the CDB is the same for 16384 and for 30. Flags are 72
// here against 64 for the commands without data, the added 8 marking a transfer from the drive.
TEST(ProbeCapabilitiesPage, AsksForThirtyBytesIntoTheCallersLength) {
    OnCommandDrives([](EmulatorRun& run, const TempDir&) {
        EXPECT_TRUE(run.drive.ProbeCapabilitiesPage(Ready, BlockSize));
        EXPECT_TRUE(run.drive.ProbeCapabilitiesPage(Pending, 30));
        EXPECT_EQ(run.NewRequests(),
                  (std::vector<std::string>{Exec(Ready, 72, CapabilitiesCdb, BlockSize),
                                            Exec(Pending, 72, CapabilitiesCdb, 30)}));

        // More than the call's own buffer holds is refused, not sent.
        EXPECT_FALSE(run.drive.ProbeCapabilitiesPage(Ready, BlockSize + 1));
        EXPECT_TRUE(run.NewRequests().empty());
    });
}

TEST(ExecuteCommands, RefuseACdbLongerThanSixteenBytesOrMissing) {
    OnCommandDrives([](EmulatorRun& run, const TempDir&) {
        // The array really has 17 bytes, so the calls with length 17 stay within it and are
        // refused for the length alone. Byte 4 is 0x24, which is 36, the size of answer.
        std::uint8_t cdb[17] = {0x12, 0, 0, 0, 0x24};
        std::uint8_t answer[36] = {};
        EXPECT_TRUE(run.drive.ExecuteDataIn(cdb, 6, answer, sizeof answer, 0, Ready, 0));
        EXPECT_FALSE(run.drive.ExecuteDataIn(cdb, 17, answer, sizeof answer, 0, Ready, 0));
        EXPECT_FALSE(run.drive.ExecuteNoData(cdb, 17, 0, Ready, 0));
        EXPECT_FALSE(run.drive.ExecuteNoData(nullptr, 6, 0, Ready, 0));
        EXPECT_FALSE(run.drive.ExecuteAndWait(nullptr));
        // Five calls leave one line: the four refused ones never reached the library. The CDB is
        // logged at its given length of 6 bytes, not at the array's size.
        EXPECT_EQ(run.NewRequests(),
                  std::vector<std::string>{Exec(Ready, 72, "120000002400", sizeof answer)});
        EXPECT_EQ(answer[0], 0x05);  // peripheral device type of a CD/DVD drive
    });
}

// The checksum goes in as two 16-bit halves, high half first, each with its low byte first:
// 0x11223344 becomes 22 11 44 33. It stands in bytes 1 to 4 and again in 7 to 10. Byte 5 is the
// block index, here 03, and byte 11 the block count, 64 or 0x40.
TEST(WriteFirmwareBlock, LaysOutTheChecksumIndexAndCountInTheCdb) {
    OnCommandDrives([](EmulatorRun& run, const TempDir&) {
        const std::vector<std::uint8_t> block = RandomImage(1, 3);
        // Block 3 without blocks 0 to 2 is refused by the drive; the CDB is what counts here.
        EXPECT_FALSE(
            run.drive.WriteFirmwareBlock(Ready, 0x11223344, block.data(), BlockSize, 3, 64));
        const std::vector<json> lines = run.NewTranscriptLines();
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0]["cdb"], "fa2211443303012211443340");
        // 0x50 is the 64 of the other commands plus 0x10 for a transfer to the drive.
        EXPECT_EQ(lines[0]["flags"], 0x50);
        EXPECT_EQ(lines[0]["buflen"], BlockSize);
        // The transcript holds a CRC of the data instead of the data itself, which is enough to
        // show that the whole block arrived unchanged.
        EXPECT_EQ(lines[0]["crc32"], ::crc32(0, block.data(), BlockSize));
    });
}

TEST(WriteFirmwareBlock, FlashesAWholeImageBlockByBlock) {
    struct Case {
        std::uint8_t drive;
        int blocks;
        const char* lastIndex;  // CDB byte 5 of the last block, in hex
        const char* count;      // CDB byte 11
    };
    // The first case fills 64 blocks, 1 MiB, and ends at index 63, or 3f. The second repeats the
    // write on a drive that completes its requests late, with indexes 0 to 2.
    const Case cases[] = {{Flashable, 64, "3f", "40"}, {Pending, 3, "02", "03"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("drive " + std::to_string(c.drive));
        OnCommandDrives([&c](EmulatorRun& run, const TempDir& dir) {
            const std::vector<std::uint8_t> image = RandomImage(c.blocks, c.drive);
            // Taken over the whole image before the first write, because each block's CDB carries
            // this same value.
            const std::uint32_t checksum = ImageChecksumOf(image.data(), image.size());
            // Blocks go out in ascending order from 0, as the drive refuses one whose predecessors
            // are missing. ASSERT ends the run at the first failure, since later blocks would be
            // refused as well.
            for (int index = 0; index < c.blocks; ++index) {
                ASSERT_TRUE(run.drive.WriteFirmwareBlock(c.drive, checksum,
                                                         image.data() + index * BlockSize,
                                                         BlockSize, index, c.blocks))
                    << "block " << index;
            }
            const std::vector<json> lines = run.NewTranscriptLines();
            ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.blocks));
            const std::string last = lines.back()["cdb"];
            // The CDB is hex text with two characters per byte, so byte 5 starts at offset 10 and
            // byte 11 at offset 22.
            EXPECT_EQ(last.substr(10, 2), c.lastIndex);
            EXPECT_EQ(last.substr(22, 2), c.count);
            if (c.drive == Flashable) {
                const std::string flashed = ReadFile(dir.File("flashed.bin"));
                // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary images of
                // 1 MiB on a mismatch.
                EXPECT_TRUE(flashed == std::string(image.begin(), image.end()))
                    << "the drive did not receive the image byte for byte";
            }
        });
    }
}

// Block 0 succeeds and block 1 fails, so the caller learns which block stopped the flash from the
// call that returned false. The failed write still appears in the transcript, and the drive leaves
// no flash file for an incomplete image.
TEST(WriteFirmwareBlock, ReportsTheFailingBlock) {
    OnCommandDrives([](EmulatorRun& run, const TempDir& dir) {
        const std::vector<std::uint8_t> image = RandomImage(3, 6);
        const std::uint32_t checksum = ImageChecksumOf(image.data(), image.size());
        EXPECT_TRUE(
            run.drive.WriteFirmwareBlock(FailsBlock1, checksum, image.data(), BlockSize, 0, 3));
        EXPECT_FALSE(run.drive.WriteFirmwareBlock(FailsBlock1, checksum, image.data() + BlockSize,
                                                  BlockSize, 1, 3));
        const std::vector<json> lines = run.NewTranscriptLines();
        ASSERT_EQ(lines.size(), 2U);
        EXPECT_EQ(lines[0]["status"], 1);
        EXPECT_NE(lines[1]["status"], 1);
        EXPECT_FALSE(std::filesystem::exists(dir.File("failed.bin")));
    });
}

}  // namespace

namespace {

// A trace that keeps each request's opcode and final status.
class RecordingTrace final : public RequestTrace {
  public:
    void RequestEnded(const aspi::SRB_ExecSCSICmd& request, const DriveAnswer& answer) override {
        seen.push_back({request.CDBByte[0], answer.status});
    }
    std::vector<std::pair<std::uint8_t, aspi::BYTE>> seen;
};

// What a caller tells the user of a failed command comes from here: the status and sense of the
// last request, kept until the next one.
TEST(LastAnswer, KeepsTheStatusAndSenseOfTheLastRequest) {
    OnCommandDrives([](EmulatorRun& run, const TempDir&) {
        struct Case {
            const char* name;
            std::function<void()> request;
            bool sent;
            aspi::BYTE status, hostStatus, targetStatus;
            bool hasSense;
            std::uint8_t key, asc, ascq;
        };
        const std::vector<std::uint8_t> block = RandomImage(1, 9);
        std::uint8_t tooLong[17] = {0x12};
        // The order matters, since all cases share one drive object and each must replace what the
        // one before left. The last follows a request that failed with sense, yet expects sent to
        // be false, SS_PENDING and no sense: a refused call also clears the old answer.
        const Case cases[] = {
            {"a good request", [&] { run.drive.ProbeVendorId1(Ready); }, true, aspi::SS_COMP, 0, 0,
             false, 0, 0, 0},
            {"a vendor probe refused", [&] { run.drive.ProbeVendorId1(Other); }, true, aspi::SS_ERR,
             0, 2, true, 5, 0x20, 0},
            {"a block write out of order",
             [&] { run.drive.WriteFirmwareBlock(Flashable, 0, block.data(), BlockSize, 3, 4); },
             true, aspi::SS_ERR, 0, 2, true, 5, 0x24, 0},
            {"a failure without sense", [&] { run.drive.TestUnitReady(NoSense); }, true,
             aspi::SS_ERR, 0x11, 0, false, 0, 0, 0},
            {"a pending request", [&] { run.drive.TestUnitReady(Pending); }, true, aspi::SS_ERR, 0,
             2, true, 2, 0x3A, 0},
            {"a request refused before it was sent",
             [&] { run.drive.ExecuteNoData(tooLong, 17, 0, Ready, 0); }, false, aspi::SS_PENDING, 0,
             0, false, 0, 0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.request();
            const DriveAnswer& answer = run.drive.LastAnswer();
            EXPECT_EQ(answer.sent, c.sent);
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.hostStatus, c.hostStatus);
            EXPECT_EQ(answer.targetStatus, c.targetStatus);
            EXPECT_EQ(answer.HasSense(), c.hasSense);
            // Without sense the three numbers in the table are mere fillers and are not compared.
            if (c.hasSense) {
                EXPECT_EQ(answer.SenseKey(), c.key);
                EXPECT_EQ(answer.Asc(), c.asc);
                EXPECT_EQ(answer.Ascq(), c.ascq);
            }
        }
    });
}

// Two of the four calls are to be traced. The failing first probe is recorded and no second
// follows it, the pending request appears with its final SS_ERR instead of SS_PENDING, the
// overlong CDB was never sent, and the last probe comes after the trace was taken off.
TEST(RequestTrace, SeesEverySentRequestOnceItEnded) {
    OnCommandDrives([](EmulatorRun& run, const TempDir&) {
        RecordingTrace trace;
        run.drive.SetRequestTrace(&trace);
        EXPECT_FALSE(IsCompatibleDrive(run.drive, Other));
        run.drive.TestUnitReady(Pending);
        std::uint8_t tooLong[17] = {0x12};
        EXPECT_FALSE(run.drive.ExecuteNoData(tooLong, 17, 0, Ready, 0));
        run.drive.SetRequestTrace(nullptr);
        EXPECT_TRUE(run.drive.ProbeVendorId1(Ready));

        const std::vector<std::pair<std::uint8_t, aspi::BYTE>> expected = {{0xFD, aspi::SS_ERR},
                                                                           {0x00, aspi::SS_ERR}};
        EXPECT_EQ(trace.seen, expected);
    });
}

// The emulated drives say they are, and have no place in the system's SCSI tree.
TEST(EmulatedDrives, AreMarkedAndHaveNoLocation) {
    OnCommandDrives([](EmulatorRun& run, const TempDir&) {
        EXPECT_TRUE(run.drive.DrivesAreEmulated());
        EXPECT_FALSE(run.drive.LocateDrive(Ready).has_value());
        // The emulated mark belongs to the loaded library, so it must be gone after the release,
        // although the same drive object lives on.
        run.drive.ReleaseAspi();
        EXPECT_FALSE(run.drive.DrivesAreEmulated());
    });
}

}  // namespace

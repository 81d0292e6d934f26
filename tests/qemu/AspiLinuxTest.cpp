// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the Linux ASPI library that need no device: sysfs names, adapter numbering,
// sense conversion, request checks and the reading of SG_IO results.

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aspi/linux/Adapters.h"
#include "aspi/linux/MountInfo.h"
#include "aspi/linux/Permission.h"
#include "aspi/linux/ScsiCommand.h"
#include "aspi/linux/Sense.h"
#include "aspi/linux/SgOutcome.h"
#include "aspi/linux/Worker.h"
#include "platform/winapi/Event.h"

using namespace aspilinux;

// Calls the library's inner functions directly, mostly with tables that pair an input with the
// result it must give. Sense conversion writes into a guarded area, so a write past the given
// length shows up. The worker tests differ: they hand a request block on their own stack to a
// worker and poll its status until it leaves SS_PENDING. Only then may the block's other fields be
// read or the block go out of scope.
TEST(ScsiAddressName, ParsesOnlyFourPlainNumbers) {
    EXPECT_EQ(ParseScsiAddress("0:0:1:0"), (ScsiAddress{0, 0, 1, 0}));
    EXPECT_EQ(ParseScsiAddress("10:2:15:7"), (ScsiAddress{10, 2, 15, 7}));
    // Signs, blanks and trailing text, which sscanf would let through, must make the whole name
    // invalid. 99999999999 is above 4294967295, the largest 32-bit value, and must not wrap into a
    // valid number.
    for (const char* name :
         {"", "0:0:1", "0:0:1:0:0", "host0", "target0:0:1", "0:0:1:x", "0::1:0", "-1:0:0:0",
          "+1:0:0:0", " 1:0:0:0", "1:0:0:0 ", "99999999999:0:0:0", "0:0:1:0/../x"}) {
        EXPECT_EQ(ParseScsiAddress(name), std::nullopt) << name;
    }
    EXPECT_EQ(FormatScsiAddress({3, 1, 12, 5}), "3:1:12:5");
}

TEST(ScsiHostName, ParsesHostAndNumber) {
    EXPECT_EQ(ParseHostName("host0"), 0u);
    EXPECT_EQ(ParseHostName("host12"), 12u);
    // The name must match from its first letter to its last digit, in lower case.
    for (const char* name : {"host", "hostx", "host-1", "ahost1", "host1a", "Host1"}) {
        EXPECT_EQ(ParseHostName(name), std::nullopt) << name;
    }
}

TEST(AdapterNumbering, HostsAscendingWithExtraChannelsAfterChannelZero) {
    const std::vector<ScsiAddress> devices = {
        {0, 0, 1, 0}, {0, 0, 2, 3}, {0, 2, 0, 0}, {0, 1, 5, 0},
        {1, 0, 0, 0}, {3, 0, 0, 0}, {7, 0, 0, 0},  // host 7 is not listed: ignored
        {5, 4, 0, 0},                              // only a channel other than 0
    };
    // Host 3 is listed twice but numbered once. Host 0 has two devices on channel 0 that share one
    // adapter, and its channels 1 and 2 follow in order although channel 2 comes first in the
    // input. Host 5 gets channel 0 even though its only device sits on channel 4.
    const std::vector<Adapter> expected = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {3, 0}, {5, 0}, {5, 4}};
    EXPECT_EQ(NumberAdapters({5, 3, 0, 1, 3}, devices), expected);
}

TEST(AdapterNumbering, HostWithoutDevicesIsStillAnAdapter) {
    EXPECT_EQ(NumberAdapters({2}, {}), (std::vector<Adapter>{{2, 0}}));
    // The host list decides what exists: a device on an unlisted host adds no adapter.
    EXPECT_TRUE(NumberAdapters({}, {{0, 0, 1, 0}}).empty());
}

namespace {
// A sense area with guard bytes after it, to see that nothing is written past its length.
struct GuardedArea {
    std::array<std::uint8_t, 24> bytes;
    // 0xAA also marks bytes inside the area that were never written, which a zero fill would hide.
    GuardedArea() { bytes.fill(0xAA); }
    bool GuardIntact(std::size_t from) const {
        for (std::size_t i = from; i < bytes.size(); ++i) {
            if (bytes[i] != 0xAA) {
                return false;
            }
        }
        return true;
    }
};
}  // namespace

TEST(FixedSense, DescriptorSenseMovesKeyAscAscqToFixedPlaces) {
    struct Case {
        std::vector<std::uint8_t> sense;
        std::uint8_t response, key, asc, ascq;
    };
    // Descriptor sense (0x72, or 0x73 when deferred) holds key, ASC and ASCQ in bytes 1 to 3;
    // fixed sense (0x70, 0x71) holds them in bytes 2, 12 and 13. In the third row the top bit of
    // 0xF2 is dropped to get 0x72, hence 0x70, and the low four bits of the second 0xF2 give the
    // key 0x02.
    const std::vector<Case> cases = {
        {{0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0}, 0x70, 0x05, 0x20, 0x00},
        {{0x73, 0x06, 0x29, 0x02, 0, 0, 0, 0}, 0x71, 0x06, 0x29, 0x02},
        {{0xF2, 0xF2, 0x3A, 0x01}, 0x70, 0x02, 0x3A, 0x01},  // reserved bits around the key
        {{0x72, 0x03}, 0x70, 0x03, 0x00, 0x00},              // cut short: only what came
    };
    for (const Case& c : cases) {
        GuardedArea area;
        WriteFixedSense(c.sense.data(), c.sense.size(), area.bytes.data(), 16);
        EXPECT_EQ(area.bytes[0], c.response);
        EXPECT_EQ(area.bytes[2], c.key);
        // The additional length counts the bytes after byte 7, so 10 describes 18 bytes of sense
        // even though this area holds only 16.
        EXPECT_EQ(area.bytes[7], 10);
        EXPECT_EQ(area.bytes[12], c.asc);
        EXPECT_EQ(area.bytes[13], c.ascq);
        // A plain copy would leave the descriptor's ASCQ here, 0x02 in the second row.
        EXPECT_EQ(area.bytes[3], 0);
        EXPECT_TRUE(area.GuardIntact(16));
    }
}

TEST(FixedSense, FixedSenseIsCopiedAndCutToTheArea) {
    std::array<std::uint8_t, 18> sense{};
    for (std::size_t i = 0; i < sense.size(); ++i) {
        // Rising values give each place its own byte, so a shifted copy is noticed, and byte 0
        // becomes 0x70, the fixed format.
        sense[i] = static_cast<std::uint8_t>(0x70 + i);
    }
    GuardedArea area;
    WriteFixedSense(sense.data(), sense.size(), area.bytes.data(), 16);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(area.bytes[i], sense[i]) << i;
    }
    EXPECT_TRUE(area.GuardIntact(16));

    GuardedArea small;
    WriteFixedSense(sense.data(), sense.size(), small.bytes.data(), 3);
    EXPECT_EQ(small.bytes[2], sense[2]);
    EXPECT_TRUE(small.GuardIntact(3));

    const std::array<std::uint8_t, 18> descriptor{0x72, 0x05, 0x24, 0x00};
    GuardedArea tiny;
    // The conversion has values for places up to 13, but an area of 2 may receive only the first
    // two.
    WriteFixedSense(descriptor.data(), descriptor.size(), tiny.bytes.data(), 2);
    EXPECT_EQ(tiny.bytes[0], 0x70);
    EXPECT_TRUE(tiny.GuardIntact(2));
}

TEST(FixedSense, ShortOrMissingSenseLeavesTheRestZero) {
    GuardedArea area;
    // With no sense at all the area is still cleared, so the caller never reads old contents as
    // sense.
    WriteFixedSense(nullptr, 0, area.bytes.data(), 16);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(area.bytes[i], 0) << i;
    }
    const std::array<std::uint8_t, 3> shortFixed{0x70, 0x00, 0x02};
    GuardedArea partial;
    WriteFixedSense(shortFixed.data(), shortFixed.size(), partial.bytes.data(), 16);
    EXPECT_EQ(partial.bytes[2], 0x02);
    // Byte 12 lies past the three bytes given, so it must be zero, not the 0xAA fill.
    EXPECT_EQ(partial.bytes[12], 0);
    EXPECT_TRUE(partial.GuardIntact(16));
}

TEST(SgIoOutcome, StatusHostAndDriverBytesDecide) {
    struct Case {
        const char* what;
        unsigned char status;
        unsigned short host, driver;
        unsigned char senseWritten;
        aspi::BYTE expectStatus, expectHaStat;
        bool expectSense;
        int direction = SG_DXFER_NONE;
        int resid = 0;
    };
    // A host fault outranks the target's status: "no connect" has a check condition and 18 sense
    // bytes, yet reports HASTAT_SEL_TO without sense. Driver byte 0x08 only says that sense is
    // there and is no fault. A residual matters only for data out that ended well: 512 bytes left
    // give HASTAT_DO_DU. For data in, 16354 left of 16384 means 30 bytes came, which is a good
    // end. A write refused with sense keeps HASTAT_OK despite its residual, so the sense stays the
    // reason.
    const std::vector<Case> cases = {
        {"good", 0x00, 0, 0, 0, aspi::SS_COMP, HASTAT_OK, false},
        {"check condition", 0x02, 0, 0x08, 18, aspi::SS_ERR, HASTAT_OK, true},
        {"check without sense", 0x02, 0, 0, 0, aspi::SS_ERR, HASTAT_OK, false},
        {"busy", 0x08, 0, 0, 0, aspi::SS_ERR, HASTAT_OK, false},
        {"no connect", 0x02, 0x01, 0x08, 18, aspi::SS_ERR, HASTAT_SEL_TO, false},
        {"host time-out", 0x00, 0x03, 0, 0, aspi::SS_ERR, HASTAT_COMMAND_TIMEOUT, false},
        {"bus reset", 0x00, 0x08, 0, 0, aspi::SS_ERR, HASTAT_BUS_RESET, false},
        {"driver time-out", 0x00, 0, 0x06, 0, aspi::SS_ERR, HASTAT_COMMAND_TIMEOUT, false},
        {"driver error", 0x00, 0, 0x04, 0, aspi::SS_ERR, HASTAT_PHASE_ERR, false},
        {"other host fault", 0x00, 0x07, 0, 0, aspi::SS_ERR, HASTAT_PHASE_ERR, false},
        {"data out taken whole", 0x00, 0, 0, 0, aspi::SS_COMP, HASTAT_OK, false, SG_DXFER_TO_DEV,
         0},
        {"data out cut short", 0x00, 0, 0, 0, aspi::SS_ERR, HASTAT_DO_DU, false, SG_DXFER_TO_DEV,
         512},
        {"data out, none taken", 0x00, 0, 0, 0, aspi::SS_ERR, HASTAT_DO_DU, false, SG_DXFER_TO_DEV,
         16384},
        {"data in shorter than the buffer", 0x00, 0, 0, 0, aspi::SS_COMP, HASTAT_OK, false,
         SG_DXFER_FROM_DEV, 16384 - 30},
        {"data out refused with sense", 0x02, 0, 0x08, 18, aspi::SS_ERR, HASTAT_OK, true,
         SG_DXFER_TO_DEV, 16384},
    };
    for (const Case& c : cases) {
        sg_io_hdr_t header{};
        header.status = c.status;
        header.host_status = c.host;
        header.driver_status = c.driver;
        header.sb_len_wr = c.senseWritten;
        header.dxfer_direction = c.direction;
        header.resid = c.resid;
        const SgOutcome outcome = InterpretSgIo(header);
        EXPECT_EQ(outcome.status, c.expectStatus) << c.what;
        EXPECT_EQ(outcome.haStat, c.expectHaStat) << c.what;
        // The target's status byte is passed on unchanged, also when the host or driver failed.
        EXPECT_EQ(outcome.targStat, c.status) << c.what;
        EXPECT_EQ(outcome.withSense, c.expectSense) << c.what;
    }
}

TEST(RequestCheck, DirectionComesFromFlagsAndBuffer) {
    std::array<aspi::BYTE, 16> buffer{};
    struct Case {
        aspi::BYTE flags;
        aspi::DWORD length;
        bool withBuffer;
        aspi::BYTE cdbLength;
        std::optional<int> expected;
    };
    // Each row has 0x40 set, which picks no direction; adding 0x08 means from the device and 0x10
    // to it. A length of zero gives SG_DXFER_NONE even with a direction flag, as in the fourth
    // row. An empty optional means the request is refused, which is not the same as carrying no
    // data. Command lengths 5 and 17 lie just outside the accepted 6 to 16.
    const std::vector<Case> cases = {
        {0x40, 0, false, 6, SG_DXFER_NONE},    {0x48, 16, true, 6, SG_DXFER_FROM_DEV},
        {0x50, 16, true, 12, SG_DXFER_TO_DEV}, {0x48, 0, false, 12, SG_DXFER_NONE},
        {0x58, 16, true, 12, std::nullopt},   // both directions
        {0x40, 16, true, 12, std::nullopt},   // data but no direction
        {0x48, 16, false, 12, std::nullopt},  // length without a buffer
        {0x40, 0, false, 5, std::nullopt},     {0x40, 0, false, 16, SG_DXFER_NONE},
        {0x40, 0, false, 17, std::nullopt},
    };
    for (const Case& c : cases) {
        aspi::SRB_ExecSCSICmd srb{};
        srb.SRB_Flags = c.flags;
        srb.SRB_BufLen = c.length;
        srb.SRB_BufPointer = c.withBuffer ? buffer.data() : nullptr;
        srb.SRB_CDBLen = c.cdbLength;
        EXPECT_EQ(CheckedDirection(srb), c.expected)
            << "flags " << int(c.flags) << " length " << c.length << " cdb " << int(c.cdbLength);
    }
}

namespace {
// The worker may store the status while the test reads it, so a plain read would be a data race.
// Acquire order lets the caller read the sense area and host status afterwards, provided the
// status is stored last and with release order.
aspi::BYTE StatusOf(aspi::SRB_ExecSCSICmd& srb) {
    return std::atomic_ref<aspi::BYTE>(srb.SRB_Status).load(std::memory_order_acquire);
}
}  // namespace

// /dev/null opens but takes no SG_IO: each request fails on the worker, without sense, and its
// wait ends with its final status; requests in a row never see an earlier one's end.
TEST(WorkerCompletion, EachRequestEndsWithItsStatusAndEvent) {
    winapi::HANDLE event = winapi::CreateEventA();
    ASSERT_NE(event, nullptr);
    {
        // The worker is declared after the nodes it is given, so it is destroyed before them, and
        // this inner scope ends it before the event is closed.
        DeviceNodes nodes;
        Worker worker(nodes);
        int waited = 0;
        for (int i = 0; i < 500; ++i) {
            aspi::SRB_ExecSCSICmd srb{};
            srb.SRB_Flags = aspi::SRB_EVENT_NOTIFY;
            srb.SRB_SenseLen = aspi::SENSE_LEN;
            srb.SRB_CDBLen = 6;
            srb.SRB_PostProc = event;
            // These marks must be replaced by the time the request ends; without them the zeros of
            // a fresh block would pass the sense check by themselves.
            srb.SenseArea[2] = 0x55;
            srb.SRB_HaStat = 0x77;
            // A request that ended before the status check below was never waited for and can
            // leave the event set, which would end the next wait too early.
            winapi::ResetEvent(event);
            worker.Submit(srb, SG_DXFER_NONE, {}, {"/dev/null", ""}, 60);
            if (StatusOf(srb) == aspi::SS_PENDING) {
                ++waited;
                winapi::WaitForSingleObject(event, winapi::INFINITE);
            }
            // The event comes a moment before the final status.
            while (StatusOf(srb) == aspi::SS_PENDING) {
                // The block lives only for this turn of the loop, so it must not be left while its
                // final status is still to be written.
                std::this_thread::yield();
            }
            ASSERT_EQ(StatusOf(srb), aspi::SS_ERR) << "request " << i;
            EXPECT_EQ(srb.SenseArea[2], 0) << "request " << i;
            EXPECT_EQ(srb.SRB_HaStat, HASTAT_OK) << "request " << i;
        }
        // At least one request must have been seen pending, or the wait on the event was never
        // tried.
        EXPECT_GT(waited, 0);
    }
    winapi::CloseHandle(event);
}

TEST(WorkerCompletion, PollingCallerGetsNoEventAndAMissingNodeFails) {
    DeviceNodes nodes;
    Worker worker(nodes);
    // SRB_Flags stays 0: the missing SRB_EVENT_NOTIFY, not a null SRB_PostProc, says that the
    // caller polls.
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_CDBLen = 6;
    srb.SRB_SenseLen = 200;                           // more than the sense area holds
    srb.SRB_PostProc = reinterpret_cast<void*>(0x1);  // no event: must never be touched
    // A node that can't be opened must still give a final status, or the loop below would never
    // end.
    worker.Submit(srb, SG_DXFER_NONE, {}, {"/nonexistent/sg0", ""}, 60);
    while (StatusOf(srb) == aspi::SS_PENDING) {
        std::this_thread::yield();
    }
    EXPECT_EQ(StatusOf(srb), aspi::SS_ERR);
}

// An exclusive open that fails with EBUSY is a mounted disc only when the drive's own device
// number is a mount's source; anything else holding it is another program.
TEST(MountInfo, FindsTheDeviceOnlyInTheSourceField) {
    const std::string mountInfo =
        "22 28 0:21 / /sys rw,nosuid - sysfs sysfs rw\n"
        "28 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "41 28 11:1 / /media/cdrom rw - iso9660 /dev/sr1 ro\n"
        "52 28 0:11 / /mnt/11:0 rw - tmpfs tmpfs rw\n";
    struct Case {
        unsigned major, minor;
        bool mounted;
    };
    // 11:0 appears only in the mount point /mnt/11:0, and 1:1 only as the tail of 11:1, so a plain
    // text search would wrongly find both. The number must equal the whole third field of a line.
    for (const Case& c : std::vector<Case>{
             {11, 1, true}, {8, 1, true}, {11, 0, false}, {1, 1, false}, {111, 1, false}}) {
        EXPECT_EQ(MountInfoHasDevice(mountInfo, c.major, c.minor), c.mounted)
            << c.major << ":" << c.minor;
    }
    EXPECT_FALSE(MountInfoHasDevice("", 11, 0));
}

TEST(PermissionReport, OnlyTheFirstRefusalIsPrinted) {
    testing::internal::CaptureStderr();
    // What was already printed is remembered between calls, so a refusal reported earlier in the
    // same process would use up the line expected here.
    ReportRefusal("libwnaspi32: no permission to open /dev/sg3");
    ReportRefusal("libwnaspi32: no permission to open /dev/sg4");
    // The caller passes only the start of the message; the advice and the newline are added by
    // ReportRefusal.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "libwnaspi32: no permission to open /dev/sg3: this user needs read-write access to the "
        "drive's SCSI generic node (/dev/sgN), else root\n");
}

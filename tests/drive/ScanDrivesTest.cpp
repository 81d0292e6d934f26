// SPDX-License-Identifier: GPL-3.0-or-later
// ScanDrives and ReadInquiryText on emulated adapters, checked through the emulator's
// transcript.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/drive/EmulatorRun.h"

namespace {

using nlohmann::json;

// A scan asks for each target and LUN pair, 16 times 8, whether or not a device is there.
constexpr int Targets = 16;
constexpr int Luns = 8;

// One row of the drive table. The defaulted comparison lets whole tables be compared with one
// EXPECT_EQ, and the stream operator makes a failed one readable, as in <0:1:0> "text".
struct Slot {
    std::string text;
    int adapter;
    int target;
    int lun;
    friend bool operator==(const Slot&, const Slot&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Slot& slot) {
        return out << "<" << slot.adapter << ":" << slot.target << ":" << slot.lun << "> \""
                   << slot.text << "\"";
    }
};

// Gathers the drive's parallel arrays into rows. Only the first driveCount entries are read, as
// those are the ones a scan has filled.
std::vector<Slot> Table(const CDriveAccess& drive) {
    std::vector<Slot> slots;
    slots.reserve(drive.driveCount);
    for (int i = 0; i < drive.driveCount; ++i) {
        slots.push_back(
            {drive.driveText[i], drive.driveAdapter[i], drive.driveTarget[i], drive.driveLun[i]});
    }
    return slots;
}

// The address as the transcript writes it, such as 2:2:3. AdapterScan also compares these texts to
// decide where an INQUIRY belongs, so both sides must be built here.
std::string Address(int adapter, int target, int lun) {
    return std::to_string(adapter) + ":" + std::to_string(target) + ":" + std::to_string(lun);
}

std::string HaInquiry(int adapter) {
    return "ha_inquiry " + std::to_string(adapter) + " flags=0";
}

std::string DeviceTypeQuery(int adapter, int target, int lun) {
    return "get_dev_type " + Address(adapter, target, lun) + " flags=64";
}

// The CDB is written out in hex: operation code 12 is INQUIRY, and the length bytes 00ff ask for
// 255 bytes, the same as buflen.
std::string Inquiry(int adapter, int target, int lun) {
    return "exec " + Address(adapter, target, lun) + " flags=72 cdb=12000000ff00 buflen=255";
}

// The requests a scan sends to one adapter whose inquiry passed: all 128 device-type queries in
// order, each followed by an INQUIRY when the address is one of inquired.
std::vector<std::string> AdapterScan(int adapter, const std::vector<std::string>& inquired) {
    // The adapter's own inquiry comes before any query to its devices.
    std::vector<std::string> requests{HaInquiry(adapter)};
    for (int target = 0; target < Targets; ++target) {
        for (int lun = 0; lun < Luns; ++lun) {
            requests.push_back(DeviceTypeQuery(adapter, target, lun));
            for (const std::string& address : inquired) {
                if (address == Address(adapter, target, lun)) {
                    // The INQUIRY goes out straight after the type query for the same address, not
                    // in a second pass once all types are known.
                    requests.push_back(Inquiry(adapter, target, lun));
                }
            }
        }
    }
    return requests;
}

// INQUIRY data of 36 bytes with a zero byte at position 20.
const std::string inquiryWithZero =
    "058000321f000000"          // bytes 0-7
    "4142434445464748"          // "ABCDEFGH"
    "494a4b4c"                  // "IJKL"
    "00"                        // byte 20
    "4d4e4f505152535455565758"  // "MNOPQRSTUVWX"
    "595a3132333435";           // "YZ12345", up to byte 35

// The devices are listed out of address order, so a table in order shows that the scan sorts by
// address and not by configuration. Those of type 0 and 1 must stay out of the table, while type 4
// is listed like the default type.
TEST(ScanDrives, ListsOpticalDrivesInAddressOrderAndSkipsAFailingAdapter) {
    const json config = {
        {"adapters",
         {{{"devices",
            {Device(2, 0,
                    {{"type", 4},
                     {"vendor", "WORM"},
                     {"product", "WRITE ONCE"},
                     {"revision", "0001"}}),
             Device(1, 1, {{"type", 0}, {"vendor", "ATA"}, {"product", "DISK"}}),
             Device(1, 0,
                    {{"vendor", "BENQ"},
                     {"product", "DVD DD DW1640"},
                     {"revision", "BSLB"},
                     {"compatible", true}}),
             Device(3, 0, {{"inquiryFails", true}}),
             Device(4, 0, {{"inquiryHex", inquiryWithZero}}), Device(15, 7, {{"type", 1}})}}},
          {{"inquiryFails", true}, {"devices", {Device(0, 0)}}},
          {{"devices",
            {Device(2, 3,
                    {{"vendor", "PLEXTOR"}, {"product", "DVDR PX-716A"}, {"revision", "1.11"}}),
             Device(0, 0,
                    {{"type", 4},
                     {"vendor", "HL-DT-ST"},
                     {"product", "RW/DVD GCC"},
                     {"revision", "1.00"}})}}}}}};

    OnEmulatedDrives(config, [](EmulatorRun& run) {
        EXPECT_TRUE(run.drive.ScanDrives());
        // One message is expected in all, although both a drive and an adapter fail their
        // inquiries.
        EXPECT_EQ(run.messages.shown, std::vector<std::string>{"Inquiry Failed"});
        // A drive whose INQUIRY fails keeps its row with an empty text. The text with the zero
        // byte stops there: bytes 8 to 19 give the twelve letters A to L, and nothing after byte
        // 20 is kept. HL-DT-ST fills its eight columns, so the product follows without a space.
        const std::vector<Slot> expected{
            {"BENQ    DVD DD DW1640   BSLB", 0, 1, 0},
            {"WORM    WRITE ONCE      0001", 0, 2, 0},
            {"", 0, 3, 0},
            {"ABCDEFGHIJKL", 0, 4, 0},
            {"HL-DT-STRW/DVD GCC      1.00", 2, 0, 0},
            {"PLEXTOR DVDR PX-716A    1.11", 2, 2, 3},
        };
        EXPECT_EQ(Table(run.drive), expected);

        // Adapter 0 is asked first for the count, then again in the loop; the failing adapter
        // gets no device-type query.
        std::vector<std::string> requests{HaInquiry(0)};
        // 0:3:0 is among the inquired addresses because its INQUIRY is sent and then fails; 0:1:1
        // and 0:15:7 are not, as their type already rules them out.
        for (const std::string& r : AdapterScan(0, {"0:1:0", "0:2:0", "0:3:0", "0:4:0"})) {
            requests.push_back(r);
        }
        // The failure of adapter 1 does not end the scan: adapter 2 is still asked in full.
        requests.push_back(HaInquiry(1));
        for (const std::string& r : AdapterScan(2, {"2:0:0", "2:2:3"})) {
            requests.push_back(r);
        }
        EXPECT_EQ(run.NewRequests(), requests);
    });
}

// Five targets with five LUNs each make 25 drives for a table of twenty. Targets 0 to 3 fill it,
// and the five drives of target 4 are left over.
TEST(ScanDrives, KeepsTheFirstTwentyDrivesAndSendsNoInquiryToTheRest) {
    json devices = json::array();
    std::vector<std::string> inquired;
    std::vector<Slot> expected;
    for (int target = 0; target < 5; ++target) {
        for (int lun = 0; lun < 5; ++lun) {
            const std::string product = "DRIVE " + std::to_string(target) + std::to_string(lun);
            devices.push_back(
                Device(target, lun, {{"vendor", "BENQ"}, {"product", product}, {"revision", "B"}}));
            // Counts the rows expected so far, so the first twenty in address order are taken.
            if (expected.size() < 20) {
                inquired.push_back(Address(0, target, lun));
                // The product, such as "DRIVE 00", is padded from 8 to 16 characters, and the
                // revision "B" to 4.
                expected.push_back(
                    {"BENQ    " + product + std::string(16 - product.size(), ' ') + "B   ", 0,
                     target, lun});
            }
        }
    }
    OnEmulatedDrives({{"adapters", {{{"devices", devices}}}}}, [&](EmulatorRun& run) {
        EXPECT_TRUE(run.drive.ScanDrives());
        // The drives that do not fit are dropped without telling the user.
        EXPECT_TRUE(run.messages.shown.empty());
        EXPECT_EQ(Table(run.drive), expected);
        std::vector<std::string> requests{HaInquiry(0)};
        // The type queries still run over all the addresses after the table is full; only the
        // INQUIRY is left out.
        for (const std::string& r : AdapterScan(0, inquired)) {
            requests.push_back(r);
        }
        EXPECT_EQ(run.NewRequests(), requests);
    });
}

TEST(ScanDrives, EndsAfterTheFirstInquiryWhenThereIsNoAdapterToScan) {
    struct Case {
        const char* name;
        json adapters;
        bool result;
        std::vector<std::string> messages;
    };
    // Having no adapters is a success with an empty table. A failing adapter 0 is an error that
    // ends the scan, even though adapter 1 has a drive that could be found.
    const Case cases[] = {
        {"no adapters", json::array(), true, {}},
        {"adapter 0 fails its inquiry",
         {{{"inquiryFails", true}, {"devices", {Device(0, 0)}}}, {{"devices", {Device(0, 0)}}}},
         false,
         {"Host adapter inquiry failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnEmulatedDrives({{"adapters", c.adapters}}, [&](EmulatorRun& run) {
            EXPECT_EQ(run.drive.ScanDrives(), c.result);
            EXPECT_EQ(run.messages.shown, c.messages);
            EXPECT_EQ(run.drive.driveCount, 0);
            // The single request is the one that asks for the adapter count; no device is queried
            // after it.
            EXPECT_EQ(run.NewRequests(), std::vector<std::string>{HaInquiry(0)});
        });
    }
}

}  // namespace

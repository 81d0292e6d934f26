// SPDX-License-Identifier: GPL-3.0-or-later
// What the window hands its flasher on the command line: read back exactly as written, and
// anything else refused whole, so that no field can be shorter or longer than the flasher
// takes it to be.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flash/child/FlasherRequest.h"

namespace {

// Fills one request by hand, writes it out with FlasherArguments and reads it back with
// ParseFlasherArguments, once untouched and once for each way of spoiling the list. The round trip
// compares fields with the request that was sent, while a spoiled list must give no request at
// all. Every list is built anew from Request, so one case's damage cannot reach the next.
FlasherRequest Request(bool withLocation) {
    FlasherRequest request;
    // Three different numbers, so that an adapter, target and lun read back in the wrong order
    // would show.
    request.drive = {1, 2, 3};
    // 28 bytes with runs of spaces inside, which have to survive; the spoiled list tries 29.
    request.identity.text = "BENQ    DVD DD DW1640   BSLB";
    if (withLocation) {
        // The inode needs more than 32 bits, so a reader that cut it to 32 would return another
        // number.
        request.identity.location =
            DriveLocation{4,
                          0,
                          1,
                          0,
                          "/dev/sg1",
                          "21:1",
                          "/dev/sr0",
                          "11:0",
                          "/sys/devices/pci0000:00/0000:00:1f.2/ata3/host4/target4:0:1/4:0:1:0",
                          0x1234567890ULL};
    }
    // The top bit is set: the value is 4275878552 in decimal, which a signed 32-bit reading could
    // not hold.
    request.storedChecksum = 0xFEDCBA98;
    request.disableDriveChecking = true;
    // A space and a lone byte 0xE9, which is not valid UTF-8 here: the path must pass as bytes,
    // neither split nor converted.
    request.file = "/home/user/fw \xE9.cvt";
    request.header = std::vector<std::uint8_t>(36, 0x41);
    request.imageFd = 0;
    request.reportFd = 1;
    return request;
}

TEST(FlasherArguments, ReadBackExactlyAsWritten) {
    // A location may be missing as a whole; missing in part, it is refused by a case further down.
    for (const bool withLocation : {false, true}) {
        SCOPED_TRACE(withLocation ? "with a location" : "emulated: no location");
        const FlasherRequest sent = Request(withLocation);
        const std::optional<FlasherRequest> read = ParseFlasherArguments(FlasherArguments(sent));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->drive.adapter, 1);
        EXPECT_EQ(read->drive.target, 2);
        EXPECT_EQ(read->drive.lun, 3);
        EXPECT_EQ(read->identity, sent.identity);
        EXPECT_EQ(read->storedChecksum, sent.storedChecksum);
        EXPECT_TRUE(read->disableDriveChecking);
        // Request leaves this field at its default, so reading must not switch it on.
        EXPECT_FALSE(read->identifyDrive);
        EXPECT_EQ(read->file, sent.file);
        EXPECT_EQ(read->header, sent.header);
        EXPECT_EQ(read->imageFd, 0);
        EXPECT_EQ(read->reportFd, 1);
    }
}

// A window that could not probe the drive asks the flasher to; drive checking is on then.
TEST(FlasherArguments, IdentifyingTheDriveFirstIsReadBack) {
    FlasherRequest sent = Request(true);
    // Both fields change together, because identifying the drive with drive checking off is itself
    // refused.
    sent.disableDriveChecking = false;
    sent.identifyDrive = true;
    const std::optional<FlasherRequest> read = ParseFlasherArguments(FlasherArguments(sent));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->identifyDrive);
    EXPECT_FALSE(read->disableDriveChecking);
}

// The value after name, changed.
void Replace(std::vector<std::string>& args, const std::string& name, const std::string& value) {
    // Stopping one short of the end means a match has an element after it, and writing i + 1 on
    // the left keeps an empty list from wrapping below zero.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            args[i + 1] = value;
            return;
        }
    }
    // Reported here because an untouched list would be accepted, and the case would then fail
    // without saying that its name was wrong.
    ADD_FAILURE() << name << " is not among the arguments";
}

void Remove(std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            // Name and value go together, so the rest still pairs up and the refusal is for the
            // missing field. The end is exclusive: with i at 4, elements 4 and 5 go.
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            return;
        }
    }
    ADD_FAILURE() << name << " is not among the arguments";
}

struct Spoiled {
    const char* name;
    std::function<void(std::vector<std::string>&)> spoil;
};

TEST(FlasherArguments, AnythingElseIsRefusedWhole) {
    // 72 digits make 36 bytes. Dropping two leaves 35 bytes and adding two makes 37, while "zz"
    // plus the remaining 70 keeps the length right and spoils only the digits.
    const std::string hex36(72, '4');
    const Spoiled cases[] = {
        // A header shorter than 36 bytes would be read past its end.
        {"header of 35 bytes", [&](auto& a) { Replace(a, "--header", hex36.substr(2)); }},
        {"header of 37 bytes", [&](auto& a) { Replace(a, "--header", hex36 + "41"); }},
        {"no header", [](auto& a) { Replace(a, "--header", ""); }},
        {"header not hex", [&](auto& a) { Replace(a, "--header", "zz" + hex36.substr(2)); }},
        {"drive text of 29 bytes",
         [](auto& a) { Replace(a, "--drive-text", std::string(58, '4')); }},
        {"drive text of an odd digit count", [](auto& a) { Replace(a, "--drive-text", "414"); }},
        {"no drive text", [](auto& a) { Remove(a, "--drive-text"); }},
        {"empty file", [](auto& a) { Replace(a, "--file", ""); }},
        {"file path longer than a path",
         [](auto& a) { Replace(a, "--file", std::string(4096, 'f')); }},
        {"adapter above 255", [](auto& a) { Replace(a, "--drive", "256:0:0"); }},
        {"address of two parts", [](auto& a) { Replace(a, "--drive", "1:2"); }},
        {"address with a sign", [](auto& a) { Replace(a, "--drive", "+1:2:3"); }},
        {"checksum above 32 bits", [](auto& a) { Replace(a, "--checksum", "4294967296"); }},
        // pkexec leaves the program only descriptors 0 to 2, and standard error is for words.
        {"image on standard error", [](auto& a) { Replace(a, "--image-fd", "2"); }},
        {"reports on standard error", [](auto& a) { Replace(a, "--report-fd", "2"); }},
        {"image above standard error", [](auto& a) { Replace(a, "--image-fd", "3"); }},
        {"reports above standard error", [](auto& a) { Replace(a, "--report-fd", "4"); }},
        {"image and reports on one descriptor", [](auto& a) { Replace(a, "--report-fd", "0"); }},
        {"part of the location only", [](auto& a) { Remove(a, "--sysfs-device"); }},
        {"empty sysfs device", [](auto& a) { Replace(a, "--sysfs-device", ""); }},
        {"sysfs device longer than the library gives",
         [](auto& a) { Replace(a, "--sysfs-device", "/" + std::string(255, 'd')); }},
        {"sg node longer than the library gives",
         [](auto& a) { Replace(a, "--sg-node", "/dev/" + std::string(60, 's')); }},
        {"sysfs inode not a number", [](auto& a) { Replace(a, "--sysfs-inode", "-1"); }},
        {"device number not major:minor", [](auto& a) { Replace(a, "--sg-device", "21"); }},
        {"device number with text", [](auto& a) { Replace(a, "--block-device", "11:0x"); }},
        {"SCSI address of three parts", [](auto& a) { Replace(a, "--scsi", "4:0:1"); }},
        {"an argument given twice",
         [](auto& a) {
             // A complete pair, so the list is refused for the repeated name and not for a missing
             // value; the later one does not simply win.
             a.insert(a.end(), {"--file", "/other"});
         }},
        {"an unknown argument",
         [](auto& a) {
             a.insert(a.end(), {"--verbose", "1"});
         }},
        {"a value missing at the end", [](auto& a) { a.push_back("--scsi"); }},
        // The arguments already switch the drive checks off.
        {"identifying a drive with no drive checking",
         [](auto& a) { a.push_back("--identify-drive"); }},
    };
    for (const Spoiled& c : cases) {
        SCOPED_TRACE(c.name);
        // The location has to be present, since many cases change or remove one of its arguments
        // and Replace or Remove would fail without it.
        std::vector<std::string> args = FlasherArguments(Request(true));
        c.spoil(args);
        EXPECT_FALSE(ParseFlasherArguments(args).has_value());
    }
}

}  // namespace

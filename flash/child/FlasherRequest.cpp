// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/FlasherRequest.h"

#include <unistd.h>

#include <map>
#include <string_view>

#include "drive/Aspi.h"
#include "flash/child/LineFields.h"

namespace {

// The longest texts each field can hold, as the drive and the ASPI library give them.
constexpr std::size_t DriveTextSize = 28;
// An exact length, unlike the limit above: a header one byte shorter or longer is refused.
constexpr std::size_t HeaderSize = 36;
// The path must be shorter than this, so 4095 bytes is the longest accepted.
constexpr std::size_t PathSize = 4096;
// Measured on the ASPI library's own struct, so these three limits follow its declaration.
// LocationFrom refuses a text that fills the whole field, which leaves room for a terminating
// zero.
constexpr std::size_t NodeSize = sizeof aspi::AspiDeviceIdentity{}.sgNode;
constexpr std::size_t DeviceNumberSize = sizeof aspi::AspiDeviceIdentity{}.sgDevice;
constexpr std::size_t SysfsDeviceSize = sizeof aspi::AspiDeviceIdentity{}.sysfsDevice;

// Decimal numbers separated by colons, as many as parts holds.
template <typename T, std::size_t N>
bool NumbersApart(std::string_view text, T* (&&parts)[N]) {
    // Parts are stored as they are read: "1:x:5" sets the first and then fails. A caller must not
    // use any of them after false.
    for (std::size_t i = 0; i < N; ++i) {
        // The last part takes all the text that is left. With three parts, "1:0:5:2" leaves "5:2"
        // for the last one, and DecimalNumber refuses the colon.
        const std::size_t colon = i + 1 < N ? text.find(':') : text.size();
        if (colon == std::string_view::npos) {
            return false;
        }
        const std::optional<T> part = DecimalNumber<T>(text.substr(0, colon));
        if (!part) {
            return false;
        }
        *parts[i] = *part;
        // The last part has no colon after it to skip, and removing one character more than the
        // text holds would be undefined.
        text.remove_prefix(i + 1 < N ? colon + 1 : colon);
    }
    return true;
}

// The unsigned parameters make byte-sized numbers print as digits. NumbersApart reads the result
// back.
std::string AddressText(unsigned a, unsigned b, unsigned c) {
    return std::to_string(a) + ":" + std::to_string(b) + ":" + std::to_string(c);
}

// Each of these must appear exactly once, with a value after it.
const char* const Required[] = {"--drive",     "--drive-text", "--checksum", "--image-fd",
                                "--report-fd", "--file",       "--header"};
// These come all together or not at all; ParseFlasherArguments counts them against this array.
const char* const LocationKeys[] = {"--scsi",      "--sysfs-device", "--sysfs-inode", "--sg-node",
                                    "--sg-device", "--block-node",   "--block-device"};

// Covers only names that take a value. The two switches are missing on purpose of the parse: it
// handles them first, and a repeated one is refused here as unknown.
bool Known(std::string_view name) {
    for (const char* key : Required) {
        if (name == key) {
            return true;
        }
    }
    for (const char* key : LocationKeys) {
        if (name == key) {
            return true;
        }
    }
    return false;
}

// A device number as the kernel writes it, or none when the device has no such node.
bool IsDeviceNumber(std::string_view text) {
    // The two numbers are read only to check the form, such as "8:16", and are then dropped.
    unsigned major = 0;
    unsigned minor = 0;
    return text.empty() || NumbersApart(text, {&major, &minor});
}

// Expects all seven location keys in values, which the caller has checked: the [] operator would
// add a missing key with an empty text.
std::optional<DriveLocation> LocationFrom(std::map<std::string_view, std::string_view>& values) {
    DriveLocation location;
    const std::string_view sysfs = values["--sysfs-device"];
    const std::string_view sg = values["--sg-node"];
    const std::string_view block = values["--block-node"];
    const std::string_view sgDevice = values["--sg-device"];
    const std::string_view blockDevice = values["--block-device"];
    const auto inode = DecimalNumber<std::uint64_t>(values["--sysfs-inode"]);
    // The sysfs device may not be empty, but the sg and block nodes and their numbers may. An
    // empty inode fails, since DecimalNumber needs at least one digit.
    if (!NumbersApart(values["--scsi"],
                      {&location.host, &location.channel, &location.target, &location.lun}) ||
        !inode || sysfs.empty() || sysfs.size() >= SysfsDeviceSize || sg.size() >= NodeSize ||
        block.size() >= NodeSize || sgDevice.size() >= DeviceNumberSize ||
        blockDevice.size() >= DeviceNumberSize || !IsDeviceNumber(sgDevice) ||
        !IsDeviceNumber(blockDevice)) {
        return std::nullopt;
    }
    location.sysfsDevice = sysfs;
    location.sysfsInode = *inode;
    location.sgNode = sg;
    location.sgDevice = sgDevice;
    location.blockNode = block;
    location.blockDevice = blockDevice;
    return location;
}

}  // namespace

// Writes names and values as separate arguments, with the switches last. The drive text goes as
// hex, so a blank or a zero byte in it survives the command line.
std::vector<std::string> FlasherArguments(const FlasherRequest& request) {
    const std::string& text = request.identity.text;
    std::vector<std::string> args = {
        "--drive",      AddressText(request.drive.adapter, request.drive.target, request.drive.lun),
        "--drive-text", HexText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        "--checksum",   std::to_string(request.storedChecksum),
        "--image-fd",   std::to_string(request.imageFd),
        "--report-fd",  std::to_string(request.reportFd),
        "--file",       request.file,
        "--header",     HexText(request.header.data(), request.header.size()),
    };
    if (const std::optional<DriveLocation>& location = request.identity.location) {
        // The four SCSI numbers go as one value, such as "2:0:1:0". A node the drive lacks still
        // goes out as an empty argument, so that all seven names are present.
        const std::vector<std::string> more = {
            "--scsi",
            AddressText(location->host, location->channel, location->target) + ":" +
                std::to_string(location->lun),
            "--sysfs-device",
            location->sysfsDevice,
            "--sysfs-inode",
            std::to_string(location->sysfsInode),
            "--sg-node",
            location->sgNode,
            "--sg-device",
            location->sgDevice,
            "--block-node",
            location->blockNode,
            "--block-device",
            location->blockDevice,
        };
        args.insert(args.end(), more.begin(), more.end());
    }
    if (request.disableDriveChecking) {
        args.emplace_back("--disable-drive-checking");
    }
    if (request.identifyDrive) {
        args.emplace_back("--identify-drive");
    }
    return args;
}

// Works in three passes: collect the pairs, check that the set of names is complete, then convert
// and check the values. The map holds views into args, so nothing in it may outlive args.
std::optional<FlasherRequest> ParseFlasherArguments(const std::vector<std::string>& args) {
    std::map<std::string_view, std::string_view> values;
    bool disableDriveChecking = false;
    bool identifyDrive = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        // A second copy of the switch fails this test, falls through to Known and is refused
        // there.
        if (name == "--disable-drive-checking" && !disableDriveChecking) {
            disableDriveChecking = true;
            continue;
        }
        if (name == "--identify-drive" && !identifyDrive) {
            identifyDrive = true;
            continue;
        }
        // Refuses an unknown name, a name with no argument after it, and a name given twice, for
        // which emplace reports false. The value is taken as it stands, even if it looks like a
        // name.
        if (!Known(name) || i + 1 == args.size() || !values.emplace(name, args[i + 1]).second) {
            return std::nullopt;
        }
        // Steps over the value; the loop's own step then moves to the next name.
        ++i;
    }
    for (const char* key : Required) {
        if (values.count(key) == 0) {
            return std::nullopt;
        }
    }
    std::size_t locationKeys = 0;
    for (const char* key : LocationKeys) {
        locationKeys += values.count(key);
    }
    // Either 0 or all 7 names pass. With 6, the drive's location would be incomplete, so the
    // request is refused.
    if (locationKeys != 0 && locationKeys != std::size(LocationKeys)) {
        return std::nullopt;
    }

    FlasherRequest request;
    // The members are bytes, so an address like "300:0:1" fails on its first part.
    const bool address = NumbersApart(
        values["--drive"], {&request.drive.adapter, &request.drive.target, &request.drive.lun});
    const auto checksum = DecimalNumber<ImageChecksum>(values["--checksum"]);
    const auto imageFd = DecimalNumber<int>(values["--image-fd"]);
    const auto reportFd = DecimalNumber<int>(values["--report-fd"]);
    const auto header = BytesFromHex(values["--header"]);
    const auto driveText = BytesFromHex(values["--drive-text"]);
    const std::string_view file = values["--file"];
    // pkexec closes every descriptor above standard error; that one is for the flasher's words.
    const auto handedOver = [](const std::optional<int>& fd) {
        return fd && (*fd == STDIN_FILENO || *fd == STDOUT_FILENO);
    };
    // The two descriptors must differ, so one is standard input and the other standard output. The
    // header must be exactly 36 bytes, while the drive text may have up to 28, which is 56 hex
    // digits.
    if (!address || !checksum || !handedOver(imageFd) || !handedOver(reportFd) ||
        *imageFd == *reportFd || !header || header->size() != HeaderSize || !driveText ||
        driveText->size() > DriveTextSize || file.empty() || file.size() >= PathSize ||
        (identifyDrive && disableDriveChecking)) {
        return std::nullopt;
    }
    // Without location names the identity keeps an empty location. With them, one bad value
    // refuses the whole request instead of passing on an identity with less to compare.
    if (locationKeys != 0) {
        request.identity.location = LocationFrom(values);
        if (!request.identity.location) {
            return std::nullopt;
        }
    }
    request.identity.text.assign(driveText->begin(), driveText->end());
    request.storedChecksum = *checksum;
    request.disableDriveChecking = disableDriveChecking;
    request.identifyDrive = identifyDrive;
    request.imageFd = *imageFd;
    request.reportFd = *reportFd;
    request.file = file;
    request.header = *header;
    return request;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DriveName.h"

#include <sys/stat.h>

#include <charconv>

#include "drive/TerminalText.h"

namespace {

// Decimal numbers separated by colons, each of at most ten digits.
std::optional<std::vector<unsigned>> Numbers(std::string_view text) {
    // "0:1:0" gives {0, 1, 0}. One bad part refuses the whole text: "1:" leaves an empty part
    // after its colon, and "4294967296" has ten digits but overflows a 32-bit unsigned.
    std::vector<unsigned> numbers;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first character that is no digit without reporting an error, so
        // "1x" is caught only by comparing end with the part's end.
        if (part.empty() || part.size() > 10 || error != std::errc() ||
            end != part.data() + part.size()) {
            return std::nullopt;
        }
        numbers.push_back(value);
        if (colon == std::string_view::npos) {
            return numbers;
        }
        text.remove_prefix(colon + 1);
    }
}

// The result is a view into text. It is empty both when the brackets are missing and when nothing
// stands between them, so callers cannot tell the two apart.
std::string_view Inside(std::string_view text, char open, char close) {
    if (text.size() >= 2 && text.front() == open && text.back() == close) {
        return text.substr(1, text.size() - 2);
    }
    return {};
}

std::string JoinedNumbers(const std::vector<unsigned>& numbers) {
    std::string text;
    for (const unsigned number : numbers) {
        text += (text.empty() ? "" : ":") + std::to_string(number);
    }
    return text;
}

// Block and character devices are numbered separately, so equal numbers mean the same device only
// when the kind is equal too.
struct Device {
    bool block;
    dev_t number;
};

// stat follows symbolic links, so a link to a device node yields the device it leads to. Nothing
// comes back for an empty path, a failed stat or a file that is no device.
std::optional<Device> DeviceOf(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 ||
        !(S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode))) {
        return std::nullopt;
    }
    return Device{S_ISBLK(status.st_mode), status.st_rdev};
}

// Compares devices rather than paths, so that two names of one device match. The paths themselves
// are compared only when at least one side is no device that stat can reach.
bool SameNode(const std::string& given, const std::optional<Device>& givenDevice,
              const std::string& listed) {
    if (listed.empty()) {
        return false;
    }
    const std::optional<Device> listedDevice = DeviceOf(listed);
    if (givenDevice && listedDevice) {
        return givenDevice->block == listedDevice->block &&
               givenDevice->number == listedDevice->number;
    }
    return given == listed;
}

constexpr const char* NotLocated =
    ": the drives' library does not tell where its drives sit in the system (emulated drives "
    "sit nowhere). Name the drive by its address as morvellan-cli list shows it, such as 0:1:0.";

}  // namespace

// A path is taken as it stands, without checking that it exists. Otherwise the count of numbers
// picks the form, and brackets must agree with it: "0:1:0" and "<0:1:0>" are addresses,
// "[0:0:1:0]" is a place, and "[0:1:0]" is refused.
std::optional<DriveName> ParseDriveName(std::string_view text) {
    if (text.starts_with('/')) {
        return DriveName{DriveName::Form::DeviceNode, {}, std::string(text)};
    }
    const bool bracketed = !Inside(text, '<', '>').empty() || !Inside(text, '[', ']').empty();
    const std::string_view inner = bracketed ? text.substr(1, text.size() - 2) : text;
    const std::optional<std::vector<unsigned>> numbers = Numbers(inner);
    if (!numbers) {
        return std::nullopt;
    }
    const bool address = numbers->size() == 3 && !text.starts_with('[');
    const bool place = numbers->size() == 4 && !text.starts_with('<');
    // An address out of range, such as 0:16:0, falls through to the refusal, as three numbers are
    // never a place.
    if (address && (*numbers)[0] <= 255 && (*numbers)[1] <= 15 && (*numbers)[2] <= 7) {
        return DriveName{DriveName::Form::Address, *numbers, {}};
    }
    if (place) {
        return DriveName{DriveName::Form::ScsiPlace, *numbers, {}};
    }
    return std::nullopt;
}

// Gives the index in drives of the first match with an empty refusal, or no index and a refusal to
// show.
NamedDriveMatch MatchDriveName(const DriveName& name, const std::vector<ListedDrive>& drives) {
    if (name.form == DriveName::Form::Address) {
        for (std::size_t i = 0; i < drives.size(); ++i) {
            if (drives[i].adapter == name.numbers[0] && drives[i].target == name.numbers[1] &&
                drives[i].lun == name.numbers[2]) {
                return {i, {}};
            }
        }
        return {std::nullopt, "There is no CD/DVD drive at " + JoinedNumbers(name.numbers) +
                                  "; morvellan-cli list shows the drives and their addresses."};
    }

    const std::string shown = name.form == DriveName::Form::ScsiPlace
                                  ? "[" + JoinedNumbers(name.numbers) + "]"
                                  : TerminalUtf8Text(name.node);
    // Looked up once for the whole list. A place has an empty node here, which gives no device.
    const std::optional<Device> givenDevice = DeviceOf(name.node);
    bool anyLocated = false;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (!drives[i].location) {
            continue;
        }
        anyLocated = true;
        const CDriveAccess::Location& at = *drives[i].location;
        const bool matches =
            name.form == DriveName::Form::ScsiPlace
                ? std::vector<unsigned>{at.host, at.channel, at.target, at.lun} == name.numbers
                : SameNode(name.node, givenDevice, at.sgNode) ||
                      SameNode(name.node, givenDevice, at.blockNode);
        if (matches) {
            return {i, {}};
        }
    }
    // Told apart from a plain miss: here no drive has a location, so no place or node could have
    // matched. An empty list gets the general refusal below.
    if (!drives.empty() && !anyLocated) {
        return {std::nullopt, "No listed drive can be found as " + shown + NotLocated};
    }
    return {
        std::nullopt,
        "No listed CD/DVD drive is " +
            (name.form == DriveName::Form::ScsiPlace ? "at " + shown : "reached through " + shown) +
            "; morvellan-cli list shows each drive's place [host:channel:target:lun] and its "
            "device nodes."};
}

// Sets refusal in every case, to empty on success. Drives are located only for a place or node,
// since matching by address never reads the location.
std::optional<std::uint8_t> FindNamedDrive(const CDriveAccess& drives, const DriveName& name,
                                           std::string& refusal) {
    std::vector<ListedDrive> listed;
    for (std::uint8_t i = 0; i < drives.driveCount; ++i) {
        listed.push_back(
            {drives.driveAdapter[i], drives.driveTarget[i], drives.driveLun[i],
             name.form == DriveName::Form::Address ? std::nullopt : drives.LocateDrive(i)});
    }
    const NamedDriveMatch match = MatchDriveName(name, listed);
    refusal = match.refusal;
    if (!match.position) {
        return std::nullopt;
    }
    // Every drive was listed in order, located or not, so the position in the list is also the
    // drive's index.
    return static_cast<std::uint8_t>(*match.position);
}

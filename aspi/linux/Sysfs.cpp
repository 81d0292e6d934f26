// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/Sysfs.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace aspilinux {

namespace fs = std::filesystem;

namespace {
// Turns the kernel's SCSI folders and attribute files in sysfs into host numbers, device
// addresses, types and node paths. Folder listings go through EntryNames and attributes through
// ReadAttribute, and names or numbers that don't parse are dropped. A folder or file that can't be
// read gives an empty result, not an exception. Nothing is cached, so two calls can differ when a
// device comes or goes between them.
const fs::path hostsDir = "/sys/class/scsi_host";

// Attribute files are a line of text; anything longer than this is not one we read.
constexpr std::size_t MaxAttributeLength = 256;

}  // namespace

std::optional<std::string> ReadAttribute(const fs::path& path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string text(MaxAttributeLength, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer puts the stream in a failed state, yet gcount still tells how
    // much arrived. "5\n" ends up as "5"; a file of blanks gives an empty string, not nullopt.
    text.resize(static_cast<std::size_t>(file.gcount()));
    const auto end = text.find_last_not_of(" \t\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

namespace {

std::optional<long> ReadNumberAttribute(const fs::path& path) {
    const auto text = ReadAttribute(path);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // from_chars stops at the first character that doesn't fit, so the end is checked as well:
    // "5x" would otherwise pass as 5.
    if (error != std::errc{} || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> EntryNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms keep a missing folder, or one that vanishes during the walk, from
    // throwing; the names read so far are kept.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Folder order is unspecified, so sorting makes the "first" node repeatable. It goes by text:
    // "10:0:0:0" comes before "2:0:0:0".
    std::sort(names.begin(), names.end());
    return names;
}

// A node name from sysfs is used as a file name under /dev: letters and digits only.
bool IsPlainNodeName(std::string_view name) {
    // With no dot or slash let through, the name can't lead out of the /dev folder it is joined
    // to.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

std::string FirstNode(const fs::path& dir, const fs::path& devDir) {
    const std::string name = FirstNodeName(dir);
    // An empty name must not be joined: the result would be the folder's own path, which callers
    // would take for a node.
    return name.empty() ? std::string() : (devDir / name).string();
}

fs::path DevicesDir(const SystemTree& tree) {
    return tree.sys / "bus/scsi/devices";
}
fs::path HostDir(unsigned host) {
    return hostsDir / ("host" + std::to_string(host));
}
}  // namespace

std::string FirstNodeName(const fs::path& dir) {
    for (const std::string& name : EntryNames(dir)) {
        if (IsPlainNodeName(name)) {
            return name;
        }
    }
    return {};
}

fs::path DeviceDir(const ScsiAddress& address, const SystemTree& tree) {
    return DevicesDir(tree) / FormatScsiAddress(address);
}

std::vector<unsigned> ListScsiHosts() {
    std::vector<unsigned> hosts;
    for (const std::string& name : EntryNames(hostsDir)) {
        if (const auto host = ParseHostName(name)) {
            hosts.push_back(*host);
        }
    }
    return hosts;
}

std::vector<ScsiAddress> ListScsiDevices(const SystemTree& tree) {
    std::vector<ScsiAddress> devices;
    for (const std::string& name : EntryNames(DevicesDir(tree))) {
        if (const auto address = ParseScsiAddress(name)) {
            devices.push_back(*address);
        }
    }
    return devices;
}

std::string HostDriverName(unsigned host) {
    return ReadAttribute(HostDir(host) / "proc_name").value_or("");
}

std::optional<unsigned> HostOwnId(unsigned host) {
    const auto id = ReadNumberAttribute(HostDir(host) / "this_id");
    // A negative id, such as -1, means the host has none of its own.
    if (!id || *id < 0 || *id > 255) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*id);
}

std::optional<unsigned> DeviceType(const ScsiAddress& address, const SystemTree& tree) {
    const auto type = ReadNumberAttribute(DeviceDir(address, tree) / "type");
    // Zero is a valid type (a disk), so a failed read has to be nullopt and not 0.
    if (!type || *type < 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*type);
}

bool DeviceExists(const ScsiAddress& address) {
    std::error_code error;
    // is_directory follows the symbolic links that sysfs keeps here, and the error_code form
    // returns false for a missing device.
    return fs::is_directory(DeviceDir(address), error);
}

std::string GenericNode(const ScsiAddress& address, const SystemTree& tree) {
    return FirstNode(DeviceDir(address, tree) / "scsi_generic", tree.dev);
}

std::string BlockNode(const ScsiAddress& address, const SystemTree& tree) {
    return FirstNode(DeviceDir(address, tree) / "block", tree.dev);
}

NodeChoices DeviceNodeChoices(const ScsiAddress& address) {
    return {GenericNode(address), BlockNode(address)};
}

}  // namespace aspilinux

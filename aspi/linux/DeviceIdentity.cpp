// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/DeviceIdentity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <system_error>

namespace aspilinux {

namespace fs = std::filesystem;

namespace {

// The inode of the folder at path, links followed; 0 when there is none.
std::uint64_t InodeOf(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Where a sysfs link leads. The kernel's links are relative and name the real folder, so one
// readlink does what a walk of every folder on the way would; anything else is walked.
std::optional<fs::path> Resolved(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    if (!error) {
        return (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
    }
    const fs::path real = fs::canonical(link, error);
    return error ? std::nullopt : std::optional<fs::path>(real);
}

std::string NumberText(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The device folder that one open node belongs to, found through /sys/dev by the node's device
// number; its class folder ("scsi_generic", "block") must be what the node's kind says.
std::optional<fs::path> DeviceOfOpenNode(int fd, bool generic, const SystemTree& tree,
                                         std::string& number) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 ||
        (generic ? !S_ISCHR(status.st_mode) : !S_ISBLK(status.st_mode))) {
        return std::nullopt;
    }
    number = NumberText(status.st_rdev);
    const std::optional<fs::path> node =
        Resolved(tree.sys / "dev" / (generic ? "char" : "block") / number);
    if (!node || !fs::exists(*node) ||
        node->parent_path().filename() != (generic ? "scsi_generic" : "block")) {
        return std::nullopt;
    }
    return node->parent_path().parent_path();
}

}  // namespace

std::optional<DeviceIdentity> IdentityAt(const ScsiAddress& address, const SystemTree& tree) {
    const fs::path dir = DeviceDir(address, tree);
    const std::optional<fs::path> resolved = Resolved(dir);
    std::error_code error;
    if (!resolved || !fs::is_directory(*resolved, error)) {
        return std::nullopt;
    }
    const fs::path& device = *resolved;
    DeviceIdentity identity;
    identity.address = address;
    identity.sysfsDevice = device.string();
    identity.sysfsInode = InodeOf(device);
    if (const std::string sg = FirstNodeName(dir / "scsi_generic"); !sg.empty()) {
        identity.sgNode = (tree.dev / sg).string();
        identity.sgDevice = ReadAttribute(dir / "scsi_generic" / sg / "dev").value_or("");
    }
    if (const std::string block = FirstNodeName(dir / "block"); !block.empty()) {
        identity.blockNode = (tree.dev / block).string();
        identity.blockDevice = ReadAttribute(dir / "block" / block / "dev").value_or("");
    }
    return identity;
}

std::optional<DeviceIdentity> IdentityOfOpenNodes(int sgFd, const std::string& sgNode, int blockFd,
                                                  const std::string& blockNode,
                                                  const SystemTree& tree) {
    DeviceIdentity identity;
    std::optional<fs::path> device;
    if (sgFd >= 0) {
        device = DeviceOfOpenNode(sgFd, true, tree, identity.sgDevice);
        if (!device) {
            return std::nullopt;
        }
        identity.sgNode = sgNode;
    }
    if (blockFd >= 0) {
        const std::optional<fs::path> same =
            DeviceOfOpenNode(blockFd, false, tree, identity.blockDevice);
        if (!same || (device && *same != *device)) {
            return std::nullopt;
        }
        device = same;
        identity.blockNode = blockNode;
    }
    const std::optional<ScsiAddress> address =
        device ? ParseScsiAddress(device->filename().string()) : std::nullopt;
    if (!address) {
        return std::nullopt;
    }
    identity.address = *address;
    identity.sysfsDevice = device->string();
    identity.sysfsInode = InodeOf(*device);
    return identity;
}

}  // namespace aspilinux

// SPDX-License-Identifier: GPL-3.0-or-later
// A device's identity on a stand-in sysfs: what sits at an address, and what open descriptors
// reach, found by their own device numbers, so that a device put in the place of another is
// never taken for it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "aspi/linux/DeviceIdentity.h"

using namespace aspilinux;
namespace fs = std::filesystem;

namespace {

// /sys as the kernel lays out one SCSI device: its folder under devices/ with its node folders,
// the bus's link to it, and /sys/dev's link from a device number to its node folder.
class FakeSysfs {
  public:
    FakeSysfs() {
        root = fs::temp_directory_path() /
               ("morvellan-identity-" + std::to_string(getpid()) + "-" + std::to_string(++made));
        tree = {root / "sys", root / "dev"};
        fs::create_directories(tree.sys / "bus/scsi/devices");
        fs::create_directories(tree.sys / "dev/char");
        fs::create_directories(tree.sys / "dev/block");
    }
    ~FakeSysfs() { fs::remove_all(root); }

    // The device 2:0:1:0 on a host, with an sg node of device number sgNumber.
    fs::path AddDevice(const std::string& host, const std::string& sgNumber) {
        fs::path device = tree.sys / "devices/pci0000:00" / host / "target2:0:1/2:0:1:0";
        fs::create_directories(device / "scsi_generic/sg1");
        fs::create_directories(device / "block/sr0");
        std::ofstream(device / "scsi_generic/sg1/dev") << sgNumber << "\n";
        std::ofstream(device / "block/sr0/dev") << "11:0\n";
        fs::create_directory_symlink(device, tree.sys / "bus/scsi/devices/2:0:1:0");
        fs::create_directory_symlink(device / "scsi_generic/sg1", tree.sys / "dev/char" / sgNumber);
        return device;
    }
    // The device goes; its folder is kept aside, so that no later one can get its inode.
    void RemoveDevice(const std::string& host, const std::string& sgNumber) {
        fs::rename(tree.sys / "devices/pci0000:00" / host, tree.sys / "devices/gone");
        fs::remove(tree.sys / "bus/scsi/devices/2:0:1:0");
        fs::remove(tree.sys / "dev/char" / sgNumber);
    }

    SystemTree tree;

  private:
    fs::path root;
    static inline int made = 0;
};

// /dev/null stands in for the sg node: a character device whose number the stand-in sysfs maps.
std::string NullNumber() {
    struct stat status {};
    EXPECT_EQ(::stat("/dev/null", &status), 0);
    return std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
}

class Descriptor {
  public:
    explicit Descriptor(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

TEST(DeviceIdentity, AtAnAddressAndThroughItsOpenNodeItIsTheSameDevice) {
    FakeSysfs sysfs;
    const fs::path device = sysfs.AddDevice("host2", NullNumber());
    const ScsiAddress address{2, 0, 1, 0};

    const std::optional<DeviceIdentity> listed = IdentityAt(address, sysfs.tree);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->address, address);
    EXPECT_EQ(listed->sysfsDevice, device.string());
    EXPECT_NE(listed->sysfsInode, 0U);
    EXPECT_EQ(listed->sgNode, (sysfs.tree.dev / "sg1").string());
    EXPECT_EQ(listed->sgDevice, NullNumber());
    EXPECT_EQ(listed->blockNode, (sysfs.tree.dev / "sr0").string());
    EXPECT_EQ(listed->blockDevice, "11:0");

    const Descriptor sg("/dev/null");
    std::optional<DeviceIdentity> held =
        IdentityOfOpenNodes(sg.fd, listed->sgNode, -1, "", sysfs.tree);
    ASSERT_TRUE(held.has_value());
    // A hold without the block node compares as such: only what is held is named.
    DeviceIdentity expected = *listed;
    expected.blockNode.clear();
    expected.blockDevice.clear();
    EXPECT_EQ(*held, expected);
}

// Another device in the same place: same host, path, node names and numbers, as the kernel gives
// a drive plugged in anew. Only its sysfs folder is another one.
TEST(DeviceIdentity, ADeviceInThePlaceOfAnotherIsAnother) {
    FakeSysfs sysfs;
    sysfs.AddDevice("host2", NullNumber());
    const std::optional<DeviceIdentity> before = IdentityAt({2, 0, 1, 0}, sysfs.tree);
    ASSERT_TRUE(before.has_value());
    sysfs.RemoveDevice("host2", NullNumber());
    sysfs.AddDevice("host2", NullNumber());
    const std::optional<DeviceIdentity> after = IdentityAt({2, 0, 1, 0}, sysfs.tree);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->sysfsDevice, before->sysfsDevice);
    EXPECT_NE(*after, *before);
}

TEST(DeviceIdentity, DescriptorsThatReachNoScsiDeviceHaveNone) {
    FakeSysfs sysfs;
    const Descriptor sg("/dev/null");
    // No link in /sys/dev for the number: the device went away.
    EXPECT_EQ(IdentityOfOpenNodes(sg.fd, "/dev/sg1", -1, "", sysfs.tree), std::nullopt);
    // A link into a block node folder for a character device.
    sysfs.AddDevice("host2", "1:99");
    fs::create_directory_symlink(
        sysfs.tree.sys / "devices/pci0000:00/host2/target2:0:1/2:0:1:0/block/sr0",
        sysfs.tree.sys / "dev/char" / NullNumber());
    EXPECT_EQ(IdentityOfOpenNodes(sg.fd, "/dev/sg1", -1, "", sysfs.tree), std::nullopt);
    // A regular file is no node at all.
    const Descriptor file("/proc/self/status");
    EXPECT_EQ(IdentityOfOpenNodes(file.fd, "/dev/sg1", -1, "", sysfs.tree), std::nullopt);
    // Nothing open.
    EXPECT_EQ(IdentityOfOpenNodes(-1, "", -1, "", sysfs.tree), std::nullopt);
}

TEST(DeviceIdentity, NoDeviceAtTheAddressHasNone) {
    FakeSysfs sysfs;
    EXPECT_EQ(IdentityAt({2, 0, 1, 0}, sysfs.tree), std::nullopt);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// What could put a held drive to sleep, read from and set in a stand-in sysfs: the SATA host's
// link power management and the device's runtime power management.

#include "aspi/linux/PowerSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace aspilinux;
namespace fs = std::filesystem;

namespace {

const ScsiAddress Drive{2, 0, 1, 0};

// The two files of the drive at 2:0:1:0, as the kernel writes them, in a folder of their own.
class FakePowerTree : public ::testing::Test {
  protected:
    FakePowerTree() {
        root = fs::temp_directory_path() /
               ("morvellan-power-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        tree = {root / "sys", root / "dev"};
        linkPolicy = tree.sys / "class/scsi_host/host2/link_power_management_policy";
        runtimePm = tree.sys / "bus/scsi/devices/2:0:1:0/power/control";
        Write(linkPolicy, "med_power_with_dipm\n");
        Write(runtimePm, "auto\n");
    }
    ~FakePowerTree() override { fs::remove_all(root); }

    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The value the file holds, as the kernel takes a write: a sysfs attribute is replaced whole
    // by each write, where a plain file keeps what lies past it.
    static std::string Read(const fs::path& file) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return line;
    }

    fs::path root;
    SystemTree tree;
    fs::path linkPolicy;
    fs::path runtimePm;
};

TEST_F(FakePowerTree, TellsBothSettingsWithTheirFiles) {
    const DrivePower power = PowerOf(Drive, tree);
    ASSERT_TRUE(power.linkPolicy.has_value());
    EXPECT_EQ(power.linkPolicy->file, linkPolicy.string());
    EXPECT_EQ(power.linkPolicy->value, "med_power_with_dipm");
    EXPECT_TRUE(power.linkPolicy->changeable);
    ASSERT_TRUE(power.runtimePm.has_value());
    EXPECT_EQ(power.runtimePm->file, runtimePm.string());
    EXPECT_EQ(power.runtimePm->value, "auto");
    EXPECT_TRUE(power.runtimePm->changeable);
}

// Only libata hosts have a link policy; an empty file tells nothing.
TEST_F(FakePowerTree, ASettingWithoutItsFileOrValueIsNotTold) {
    fs::remove(linkPolicy);
    Write(runtimePm, "");
    const DrivePower power = PowerOf(Drive, tree);
    EXPECT_FALSE(power.linkPolicy.has_value());
    EXPECT_FALSE(power.runtimePm.has_value());
}

// Kept awake while held, and afterwards each file says again what it said before.
TEST_F(FakePowerTree, KeepsTheDriveAwakeAndSetsBothBack) {
    const std::vector<ChangedSetting> changed = KeepAwake(PowerOf(Drive, tree));
    EXPECT_EQ(Read(linkPolicy), "max_performance");
    EXPECT_EQ(Read(runtimePm), "on");
    ASSERT_EQ(changed.size(), 2U);
    SetBack(changed);
    EXPECT_EQ(Read(linkPolicy), "med_power_with_dipm");
    EXPECT_EQ(Read(runtimePm), "auto");
}

// What is awake already, or what this process may not change, is left as it is, and nothing of
// it is set back afterwards.
TEST_F(FakePowerTree, LeavesAloneWhatIsAwakeOrUnchangeable) {
    Write(linkPolicy, "max_performance\n");
    DrivePower power = PowerOf(Drive, tree);
    ASSERT_TRUE(power.runtimePm.has_value());
    power.runtimePm->changeable = false;
    EXPECT_TRUE(KeepAwake(power).empty());
    EXPECT_EQ(Read(linkPolicy), "max_performance");
    EXPECT_EQ(Read(runtimePm), "auto");
}

// A file this process may not write reads as unchangeable (the warning then names the command
// that changes it), and is left as it is. Root may write any file: the check runs as another
// user then.
TEST_F(FakePowerTree, AFileThisProcessMayNotWriteIsUnchangeableAndLeftAlone) {
    ::chmod(linkPolicy.c_str(), 0444);
    ::chmod(runtimePm.c_str(), 0444);
    EXPECT_EXIT(
        {
            constexpr uid_t Nobody = 65534;
            if (::geteuid() == 0 && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) {
                std::_Exit(2);
            }
            const DrivePower power = PowerOf(Drive, tree);
            const bool unchangeable = power.linkPolicy && !power.linkPolicy->changeable &&
                                      power.runtimePm && !power.runtimePm->changeable;
            const bool untouched = KeepAwake(power).empty() &&
                                   Read(linkPolicy) == "med_power_with_dipm" &&
                                   Read(runtimePm) == "auto";
            std::_Exit(unchangeable && untouched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The drive went away between the look and the change: what could not be written is not set
// back, and no file is made where there was none.
TEST_F(FakePowerTree, ASettingGoneBeforeTheChangeIsNeitherChangedNorMade) {
    const DrivePower power = PowerOf(Drive, tree);
    fs::remove_all(runtimePm.parent_path().parent_path());
    const std::vector<ChangedSetting> changed = KeepAwake(power);
    ASSERT_EQ(changed.size(), 1U);
    EXPECT_EQ(changed[0].file, linkPolicy.string());
    EXPECT_EQ(changed[0].before, "med_power_with_dipm");
    SetBack(changed);
    EXPECT_EQ(Read(linkPolicy), "med_power_with_dipm");
    EXPECT_FALSE(fs::exists(runtimePm.parent_path()));
}

}  // namespace

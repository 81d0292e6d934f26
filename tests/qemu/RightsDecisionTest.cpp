// SPDX-License-Identifier: GPL-3.0-or-later
// The rights decision on a stand-in sysfs and /dev: which optical drive nodes this process may
// open decides, and nothing else does.

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "aspi/linux/Rights.h"

using namespace aspilinux;
namespace fs = std::filesystem;

namespace {

// The tests fill this by position, so the field order matters. The type is the number that the
// tree's type file will hold: the cases below use 0 for the disk, 5 for the CD drive and 4 for the
// write-once device.
struct FakeDevice {
    std::string address;  // H:C:T:L
    int type;
    std::string sg;     // empty: no sg node
    std::string block;  // empty: no block node
};

// A sysfs device tree and the /dev nodes it names, in a folder of its own.
class FakeTree {
  public:
    // The process id keeps test processes that run at once apart, and the counter keeps trees
    // within one process apart.
    explicit FakeTree(const std::vector<FakeDevice>& devices) {
        root = fs::temp_directory_path() /
               ("morvellan-rights-" + std::to_string(getpid()) + "-" + std::to_string(++made));
        tree = {root / "sys", root / "dev"};
        // Made up front because an ofstream creates no folders. With an empty device list this is
        // all that exists: the sys side is then missing altogether, not just empty.
        fs::create_directories(tree.dev);
        for (const FakeDevice& device : devices) {
            const fs::path dir = tree.sys / "bus/scsi/devices" / device.address;
            fs::create_directories(dir);
            std::ofstream(dir / "type") << device.type << "\n";
            if (!device.sg.empty()) {
                // The node's name is carried by a folder's name, while a plain one-byte file under
                // dev takes the node's place.
                fs::create_directories(dir / "scsi_generic" / device.sg);
                std::ofstream(tree.dev / device.sg).put('\0');
            }
            if (!device.block.empty()) {
                fs::create_directories(dir / "block" / device.block);
                std::ofstream(tree.dev / device.block).put('\0');
            }
        }
    }
    ~FakeTree() { fs::remove_all(root); }
    std::string Node(const std::string& name) const { return (tree.dev / name).string(); }

    SystemTree tree;

  private:
    fs::path root;
    static inline int made = 0;
};

}  // namespace

TEST(RightsDecision, OnlyAnOpticalDrivesOpenNodeOrRawIoAllows) {
    const FakeDevice disk{"0:0:0:0", 0, "sg0", "sda"};
    const FakeDevice cd{"0:0:1:0", 5, "sg1", "sr0"};
    // Shares its address with cd, so a single tree can hold only one of the two.
    const FakeDevice cdWithoutSg{"0:0:1:0", 5, "", "sr0"};
    const FakeDevice writeOnce{"1:0:0:0", 4, "sg2", "sr1"};
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;
        // Bare names such as "sg1"; the loop below turns them into full paths once the case's tree
        // exists.
        std::set<std::string> open;  // the nodes this user may open read-write
        bool rawIo;
        RightsVerdict verdict;
        std::string node;
        bool sgMissing;
    };
    // With a refusal, the node told is the drive's sg node even if only sr0 opens; sr0 is named
    // only where there is no sg node. Raw I/O allows with nothing open, but without an optical
    // drive it changes nothing.
    const std::vector<Case> cases = {
        {"desktop session access to the drive's nodes",
         {disk, cd},
         {"sg1", "sr0"},
         false,
         RightsVerdict::Allowed,
         "sg1",
         false},
        {"write-once device",
         {disk, writeOnce},
         {"sg2"},
         false,
         RightsVerdict::Allowed,
         "sg2",
         false},
        {"sg not loaded, block node open",
         {disk, cdWithoutSg},
         {"sr0"},
         false,
         RightsVerdict::Refused,
         "sr0",
         true},
        {"only the block node open", {cd}, {"sr0"}, false, RightsVerdict::Refused, "sg1", false},
        {"a disk's node writable",
         {disk, cd},
         {"sg0", "sda"},
         false,
         RightsVerdict::Refused,
         "sg1",
         false},
        {"nothing open", {disk, cd}, {}, false, RightsVerdict::Refused, "sg1", false},
        {"CAP_SYS_RAWIO, nothing open", {cdWithoutSg}, {}, true, RightsVerdict::Allowed, "", true},
        {"no optical drive, the disk open",
         {disk},
         {"sg0"},
         false,
         RightsVerdict::NoOpticalDrive,
         "",
         false},
        {"no SCSI device", {}, {}, true, RightsVerdict::NoOpticalDrive, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeTree fake(c.devices);
        std::set<std::string> open;
        for (const std::string& name : c.open) {
            open.insert(fake.Node(name));
        }
        // The lambda takes the place of a real open, so the verdict does not depend on the user
        // who runs the test.
        const RightsFacts facts = DecideRights(
            c.rawIo, [&open](const std::string& node) { return open.count(node) == 1; }, fake.tree);
        EXPECT_EQ(facts.verdict, c.verdict);
        // An empty name has to stay empty: Node("") would give the path of the dev folder itself.
        EXPECT_EQ(facts.node, c.node.empty() ? "" : fake.Node(c.node));
        EXPECT_EQ(facts.sgMissing, c.sgMissing);
        EXPECT_EQ(facts.rawIo, c.rawIo);
    }
}

// Joining a group helps only when it is not root's and this process is not already in it.
TEST(RightsDecision, NamesTheGroupThatOwnsTheClosedNode) {
    const group* cdrom = getgrnam("cdrom");
    if (geteuid() != 0 || cdrom == nullptr) {
        GTEST_SKIP() << "needs root and a cdrom group to give a node to it";
    }
    // Copied at once, as getgrnam returns static storage that a later group lookup may overwrite.
    const gid_t cdromGid = cdrom->gr_gid;
    const FakeTree fake({{"0:0:1:0", 5, "sg1", "sr0"}});
    const auto closed = [](const std::string&) { return false; };

    EXPECT_EQ(DecideRights(false, closed, fake.tree).group, "") << "a root-owned node";
    // An owner of -1 leaves the owner as it is, so the two decisions differ only in the group of
    // sg1; sr0 keeps its own.
    ASSERT_EQ(chown(fake.Node("sg1").c_str(), static_cast<uid_t>(-1), cdromGid), 0);
    EXPECT_EQ(DecideRights(false, closed, fake.tree).group, "cdrom");
}

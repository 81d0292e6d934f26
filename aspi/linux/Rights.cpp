// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/Rights.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "aspi/linux/Permission.h"

namespace aspilinux {

namespace {

// Finds out whether this process can send vendor commands to an optical drive and, if not, which
// node and group stand in the way. One pass over the SCSI devices notes the first node that opens
// and, as a fallback, the first node found at all; the verdict follows after the loop. The
// overload without parameters supplies the real capability and access test.
constexpr unsigned WriteOnceDevice = 4;
constexpr unsigned CdDvdDevice = 5;

bool InProcessGroups(gid_t gid) {
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    // The first call, with size 0, only counts the groups; this one fetches them. The effective
    // group is compared separately because getgroups may leave it out.
    const int got = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return getegid() == gid || std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The group a user could join to open the node; none when it is root's own or already ours,
// since joining would change nothing.
std::string JoinableGroup(const std::string& node) {
    struct stat info {};
    if (stat(node.c_str(), &info) != 0 || info.st_gid == 0 || InProcessGroups(info.st_gid)) {
        return {};
    }
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    // An unknown group id is no error here: the call returns 0 and leaves found null, so both are
    // checked.
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return {};
    }
    return found->gr_name;
}

}  // namespace

RightsFacts DecideRights(bool rawIo, const NodeAccess& mayOpen, const SystemTree& tree) {
    RightsFacts facts;
    facts.rawIo = rawIo;
    std::string closed;
    bool optical = false;
    for (const ScsiAddress& device : ListScsiDevices(tree)) {
        const auto type = DeviceType(device, tree);
        // A device whose type can't be read equals neither number and is skipped too.
        if (type != WriteOnceDevice && type != CdDvdDevice) {
            continue;
        }
        optical = true;
        const std::string sg = GenericNode(device, tree);
        if (sg.empty()) {
            facts.sgMissing = true;
        } else if (facts.node.empty() && mayOpen(sg)) {
            facts.node = sg;
        }
        // Stays empty if this drive has neither node, so a later drive can still fill it.
        if (closed.empty()) {
            closed = sg.empty() ? BlockNode(device, tree) : sg;
        }
    }
    if (!optical) {
        return facts;
    }
    if (rawIo) {
        facts.node.clear();
        facts.verdict = RightsVerdict::Allowed;
    } else if (!facts.node.empty()) {
        facts.verdict = RightsVerdict::Allowed;
    } else {
        facts.verdict = RightsVerdict::Refused;
        facts.node = closed;
        facts.group = closed.empty() ? std::string() : JoinableGroup(closed);
    }
    return facts;
}

RightsFacts DecideRights() {
    return DecideRights(HasRawIoCapability(), [](const std::string& node) {
        return faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    });
}

}  // namespace aspilinux

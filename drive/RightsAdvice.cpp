// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/RightsAdvice.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

std::string UserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null when the user has no entry, so both tests are
    // needed. The strings of the entry lie in buffer, which is why the name is returned as a copy
    // and not as a pointer.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return "YOUR-USER-NAME";
    }
    return found->pw_name;
}

bool IsGenericNode(std::string_view node) {
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    return node.rfind("/dev/sg", 0) == 0;
}

// The steps that give this session the right itself, in the order worth trying.
std::vector<std::string> AccessSteps(const std::optional<aspi::AspiRights>& rights,
                                     const RightsLayout& layout) {
    const std::string node = rights ? rights->node : "";
    // A node of another kind, or no rights at all, leaves the first step with the pattern /dev/sgN
    // for the user to fill in. The group step further down still names node as it was reported.
    const std::string sgNode = IsGenericNode(node) ? node : "/dev/sgN";
    const std::string user = UserName();
    const std::string command(layout.beforeCommand);

    std::vector<std::string> steps;
    steps.push_back(
        "The desktop session: logged in at this computer's own screen, you normally "
        "get read-write access to the drive's " +
        sgNode + ". Start Morvellan from that session, not over ssh or su. A line user:" + user +
        ":rw- shows the access:" + command + "getfacl " + sgNode);
    // Unknown rights word this step as a condition, a missing node states it as a fact, and a node
    // known to be there leaves the step out.
    if (!rights || rights->sgMissing != 0) {
        steps.push_back(std::string(rights ? "The drive has no /dev/sg node: load"
                                           : "If the drive has no /dev/sg node, load") +
                        " the SCSI generic driver:" + command + "sudo modprobe sg");
    }
    // With nothing known about the node, the group can only be suggested, so cdrom is named as an
    // example. With rights known, the reported group is used, and an empty one drops the step
    // because adduser would have no group to join.
    if (!rights) {
        steps.push_back(
            "Membership of the group that owns the drive's nodes (cdrom on Debian); log out "
            "and in again after joining it:" +
            command + "sudo adduser " + user + " cdrom");
    } else if (rights->group[0] != '\0') {
        steps.push_back("Membership of the group " + std::string(rights->group) + ", which owns " +
                        node + "; log out and in again after joining it:" + command +
                        "sudo adduser " + user + " " + rights->group);
    }
    return steps;
}

std::string Numbered(const std::vector<std::string>& steps, const RightsLayout& layout) {
    std::string text;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The number comes from the position in the list, so a step that was left out leaves no
        // gap. Each step ends with a newline, which WindowRightsText relies on when it trims its
        // text.
        text += std::string(layout.indent) + std::to_string(i + 1) + ". " + steps[i] + "\n";
    }
    return text;
}

}  // namespace

std::string RightsStepsText(const std::optional<aspi::AspiRights>& rights,
                            std::string_view rootCommand, const RightsLayout& layout) {
    std::vector<std::string> steps = AccessSteps(rights, layout);
    // Root is added here and not in AccessSteps, so it gets the last number and WindowRightsText,
    // which calls AccessSteps directly, does not offer it.
    steps.push_back("As a last resort, run it as root:" + std::string(layout.beforeCommand) +
                    std::string(rootCommand));
    return Numbered(steps, layout);
}

std::string RightsReason(const aspi::AspiRights& rights) {
    switch (rights.verdict) {
        case aspi::ASPI_RIGHTS_ALLOWED:
            // Tested before the node, because a process with this capability is allowed whatever
            // the node's permissions are; the phrase for read-write access would then give the
            // wrong reason.
            if (rights.rawIo != 0) {
                return "this process has CAP_SYS_RAWIO (root), which the vendor commands need";
            }
            return "this user has read-write access to " + std::string(rights.node) +
                   ", which passes the vendor commands";
        case aspi::ASPI_RIGHTS_NO_DRIVE:
            return "this machine has no optical drive";
        // Any verdict other than the two above reads as a refusal, and an empty node is replaced
        // by general words so that the brackets are not left without a name.
        default:
            return "this user may not send vendor commands to this machine's optical drives "
                   "(no read-write access to " +
                   std::string(rights.node[0] != '\0' ? rights.node : "their /dev/sg node") + ")";
    }
}

std::string WindowRightsText(const std::optional<aspi::AspiRights>& rights,
                             bool flashIdentifiesDrive) {
    std::string text =
        "Linux will refuse this session the commands that identify a BenQ drive and write its "
        "firmware, so the drives are listed without being identified. Flash will ask for an "
        "administrator's password and run only the flash itself as root";
    text +=
        flashIdentifiesDrive ? ", identifying the drive before it writes anything.\n\n" : ".\n\n";
    text +=
        "To have the drives identified here and flash without a password, give this session "
        "the access it needs, then start Morvellan again. What gives it on this computer, in "
        "this order:\n\n";
    text += Numbered(AccessSteps(rights, WindowLayout), WindowLayout);
    // Removes the newline Numbered put after the last step. There is one to remove, since
    // AccessSteps gives at least the desktop session step.
    text.pop_back();
    return text;
}

std::string CliRightsSteps(const std::optional<aspi::AspiRights>& rights,
                           std::string_view rootCommand) {
    return "What gives the right on this computer, in this order:\n" +
           RightsStepsText(rights, rootCommand, TerminalLayout);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What a user without the right to send vendor commands is told: the steps that apply on this
// machine, in order, root last.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "drive/RightsAdvice.h"

namespace {

// Builds the answer for a user who was refused. The braces zero every other field, so rawIo stays
// 0 unless a test sets it. Both names must fit the fixed arrays they are copied into, and an empty
// group means there is no group worth joining.
aspi::AspiRights Refused(const char* node, bool sgMissing, const char* group) {
    aspi::AspiRights rights{};
    rights.verdict = aspi::ASPI_RIGHTS_REFUSED;
    rights.sgMissing = sgMissing ? 1 : 0;
    std::strcpy(rights.node, node);
    std::strcpy(rights.group, group);
    return rights;
}

}  // namespace

TEST(RightsAdvice, NamesTheStepsThatApplyInOrderRootLast) {
    struct Case {
        const char* name;
        // Empty when the library cannot tell; the advice then has to stay general.
        std::optional<aspi::AspiRights> rights;
        std::vector<std::string> steps;    // each step's mark, in the order expected
        std::vector<std::string> missing;  // what must not be said
    };
    // The step numbers are part of each mark, so a step left out must close the gap: the last
    // resort is step 2 when no group helps, 3 with a group, and 4 when the sg node is missing too.
    const std::vector<Case> cases = {
        {"sg node closed, owned by cdrom",
         Refused("/dev/sg1", false, "cdrom"),
         {"1. The desktop session", "getfacl /dev/sg1", "2. Membership of the group cdrom",
          "3. As a last resort", "ROOT"},
         {"modprobe"}},
        {"sg node closed, root's own",
         Refused("/dev/sg1", false, ""),
         {"1. The desktop session", "getfacl /dev/sg1", "2. As a last resort", "ROOT"},
         {"modprobe", "adduser"}},
        {"no sg node",
         Refused("/dev/sr0", true, "cdrom"),
         {"1. The desktop session", "getfacl /dev/sgN", "2. The drive has no /dev/sg node",
          "sudo modprobe sg", "3. Membership of the group cdrom, which owns /dev/sr0",
          "sudo adduser", "4. As a last resort", "ROOT"},
         {}},
        {"the library cannot tell",
         std::nullopt,
         {"1. The desktop session", "getfacl /dev/sgN", "2. If the drive has no /dev/sg node",
          "3. Membership of the group that owns the drive's nodes (cdrom on Debian)",
          "4. As a last resort", "ROOT"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = RightsStepsText(c.rights, "ROOT", TerminalLayout);
        // Each search starts where the previous mark ended, so a step that is present but too
        // early fails as well.
        std::size_t at = 0;
        for (const std::string& step : c.steps) {
            const std::size_t found = text.find(step, at);
            ASSERT_NE(found, std::string::npos) << step << " after " << at << " in\n" << text;
            at = found + step.size();
        }
        // ROOT is the last mark in each case, so only the line break may follow it.
        EXPECT_EQ(text.substr(at), "\n") << "the root step must be the last";
        // These are searched for in the whole text, not just after the last step.
        for (const std::string& word : c.missing) {
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in\n" << text;
        }
    }
}

TEST(RightsAdvice, SaysWhyTheDrivesAreOrAreNotReached) {
    aspi::AspiRights allowed{};
    allowed.verdict = aspi::ASPI_RIGHTS_ALLOWED;
    std::strcpy(allowed.node, "/dev/sg2");
    EXPECT_EQ(RightsReason(allowed),
              "this user has read-write access to /dev/sg2, which passes the vendor commands");
    // With the node name cleared, the reason has to come from the raw I/O capability instead of
    // from access to a device node.
    allowed.rawIo = 1;
    allowed.node[0] = '\0';
    EXPECT_NE(RightsReason(allowed).find("CAP_SYS_RAWIO"), std::string::npos);

    aspi::AspiRights none{};
    none.verdict = aspi::ASPI_RIGHTS_NO_DRIVE;
    EXPECT_EQ(RightsReason(none), "this machine has no optical drive");
    // Only part of the sentence is checked, so the rest of its wording may change freely.
    EXPECT_NE(RightsReason(Refused("/dev/sg1", false, "")).find("no read-write access to /dev/sg1"),
              std::string::npos);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "drive/Aspi.h"

// How the steps are laid out: a box wants each command on a line of its own, a terminal one
// step a line.
struct RightsLayout {
    std::string_view indent;         // before each step's number
    std::string_view beforeCommand;  // between a step's words and its command
};
constexpr RightsLayout WindowLayout{"", "\n      "};
constexpr RightsLayout TerminalLayout{"  ", "  "};

// What to tell a user whose process may not send vendor commands: what gives the right on this
// machine, in the order worth trying, root last. rights is what the ASPI library said, nothing
// when it could not tell; rootCommand is the command line that runs the program as root.
std::string RightsStepsText(const std::optional<aspi::AspiRights>& rights,
                            std::string_view rootCommand, const RightsLayout& layout);

// Why vendor commands reach the drives or not, as a phrase: "this user has read-write access to
// /dev/sg1".
std::string RightsReason(const aspi::AspiRights& rights);

// The window's box at start: the drives are listed without being identified, and Flash runs
// the flash alone as root with an administrator's consent, identifying the drive first when
// flashIdentifiesDrive; then what gives this session the right itself, root left out.
std::string WindowRightsText(const std::optional<aspi::AspiRights>& rights,
                             bool flashIdentifiesDrive);
// morvellan-cli's steps on their own, rootCommand the one it was started with under sudo.
std::string CliRightsSteps(const std::optional<aspi::AspiRights>& rights,
                           std::string_view rootCommand);

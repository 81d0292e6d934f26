// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

#include "flash/child/ChildFlash.h"

// What runs the window's flasher as root when this session may not send vendor commands: pkexec,
// by its absolute path (never looked up on PATH), and Morvellan's polkit action, which names the
// installed flasher.
struct AdministratorTools {
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    std::filesystem::path action = InstalledPolkitAction();

    // Where the package installs the action, in the folder polkit reads.
    static std::filesystem::path InstalledPolkitAction();
};

// The flasher as pkexec must be given it, or why it cannot be run as root.
struct AdministratorStart {
    std::filesystem::path flasher;                  // the path the action names
    FlasherFailure failure = FlasherFailure::None;  // NoPkexec or NotInstalledFlasher
    std::string detail;
};

// How flasher runs as root through tools: by the very path the action names, for pkexec takes
// any other for its general action, which runs whatever it is given. Refused when pkexec is not
// installed, or the action is missing or names another program than flasher.
AdministratorStart StartAsAdministrator(const AdministratorTools& tools,
                                        const std::filesystem::path& flasher);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What the window's arguments ask for besides its switches, which are matched in the whole
// command line on their own.
struct WindowArguments {
    bool help = false;     // -h or --help
    bool version = false;  // --version
    // The firmware file to open, made absolute; empty for none.
    std::string file;
    // A mistake on the command line, to be told on standard error; empty when there is none.
    std::string mistake;
};

// An argument that starts with a minus is an option: -h, --help and --version, and "--" after
// which no argument is one. An argument in which a switch occurs counts as that switch. Any
// other argument names the firmware file; at most one may.
WindowArguments ReadWindowArguments(int argc, const char* const* argv);

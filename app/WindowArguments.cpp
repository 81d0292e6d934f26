// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowArguments.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/FirmwareApp.h"

namespace {

bool HoldsASwitch(std::string_view argument) {
    for (const char* option : CFirmwareApp::Switches) {
        if (argument.find(option) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The path shown in the window and kept in the flash history is a full one, as the file dialog
// gives it. The name itself is kept: resolving "..", or a link, could name another file.
std::string Absolute(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path full = std::filesystem::absolute(path, failed);
    return failed ? path : full.string();
}

}  // namespace

WindowArguments ReadWindowArguments(int argc, const char* const* argv) {
    WindowArguments read;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            read.help = true;
        } else if (options && argument == "--version") {
            read.version = true;
        } else if (options && argument.size() > 1 && argument.starts_with('-')) {
            if (read.mistake.empty()) {
                read.mistake = "unknown option '" + argument + "'";
            }
        } else if (HoldsASwitch(argument)) {
            continue;
        } else if (read.file.empty()) {
            read.file = Absolute(argument);
        } else if (read.mistake.empty()) {
            read.mistake = "one firmware file at a time, not also '" + argument + "'";
        }
    }
    return read;
}

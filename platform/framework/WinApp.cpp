// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/WinApp.h"

#include <utility>

namespace framework {

namespace {
// A function-local static is built on first use, so the string exists even if another file's
// static initialiser asks for it.
std::string& StoredCommandLine() {
    static std::string commandLine;
    return commandLine;
}
}  // namespace

std::string CommandLineFromArgv(int argc, const char* const* argv) {
    std::string commandLine;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    return commandLine;
}

// The reference is to the stored string itself, so a later SetCommandLine changes what its holder
// reads.
const std::string& GetCommandLineA() {
    return StoredCommandLine();
}

void SetCommandLine(std::string commandLine) {
    StoredCommandLine() = std::move(commandLine);
}

}  // namespace framework

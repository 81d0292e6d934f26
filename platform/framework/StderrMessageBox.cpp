// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/framework/AppMessageBox.h"

namespace framework {

void StderrMessageBox::AfxMessageBox(const std::string& text) {
    // A message may hold line breaks; keep it readable as one block on the terminal.
    std::string line = text;
    for (char& c : line) {
        if (c == '\n') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

}  // namespace framework

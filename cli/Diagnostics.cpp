#include "cli/Diagnostics.h"

#include <cstdio>

#include "drive/TerminalText.h"

void Diagnose(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "morvellan-cli: %s\n", TerminalUtf8Text(line).c_str());
}

void CliMessageBox::AfxMessageBox(const std::string& text) {
    lastMessage = text;
    Diagnose(text);
}

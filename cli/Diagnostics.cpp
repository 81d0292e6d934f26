// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Diagnostics.h"

#include <cstdio>
#include <nlohmann/json.hpp>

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

std::string JsonError(const std::string& text) {
    nlohmann::ordered_json object;
    object["error"] = text;
    // The text may hold a path, bytes that are not UTF-8 included.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void CliMessageBox::AfxMessageBox(const std::string& text) {
    lastMessage = text;
    Diagnose(text);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Diagnostics.h"

#include <nlohmann/json.hpp>

#include "drive/TerminalText.h"
#include "platform/system/StandardError.h"

// Turns failure texts into output for people and scripts: the message box keeps the raw text
// before passing it on to the standard error line, while the JSON form is only returned, for the
// caller to print.
void Diagnose(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n') {
            c = ' ';
        }
    }
    WriteStandardError("morvellan-cli: " + TerminalUtf8Text(line) + "\n");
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

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/framework/AppMessageBox.h"

// Writes one line on standard error, "morvellan-cli: " and the text with its line breaks made
// blanks and whatever is not printable UTF-8 escaped (TerminalUtf8Text), so that a script can
// tell whose words they are. The text is passed unescaped. The line is written by a thread of its
// own (WriteStandardError): a standard error nobody reads never holds the program up.
void Diagnose(const std::string& text);

// What a command asked for --json prints on standard output when it fails: {"error": text}.
std::string JsonError(const std::string& text);

// The drive access's messages as such lines. The last one is kept, for the error a failed
// command reports in JSON.
class CliMessageBox final : public framework::AppMessageBox {
  public:
    void AfxMessageBox(const std::string& text) override;
    const std::string& LastMessage() const { return lastMessage; }

  private:
    std::string lastMessage;
};

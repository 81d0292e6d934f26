// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Bytes from a drive or a file, made safe to print on a terminal: printable ASCII stays, every
// other byte (a control character, an escape sequence, a byte above 0x7E) becomes \xNN.
std::string TerminalText(const std::string& bytes);

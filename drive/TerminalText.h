// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// Text made safe to print on a terminal: nothing in it can reach the terminal as a command, and
// the original bytes can be read back exactly. A byte that cannot be shown becomes \xNN and a
// backslash becomes \\.

// For bytes from a drive or a firmware header, whose encoding is unknown: printable ASCII stays,
// every other byte (a control character, an escape sequence, a byte above 0x7E) is escaped.
std::string TerminalText(std::string_view bytes);

// For text that is UTF-8 when well formed (paths, the system's messages, JSON): printable ASCII
// and whole UTF-8 characters from U+00A0 on stay; control characters (C0, DEL, C1) and bytes
// that are not well-formed UTF-8 are escaped.
std::string TerminalUtf8Text(std::string_view text);

#pragma once

#include <string>
#include <string_view>

// Bytes from a firmware file, a drive or a path, made safe to print on a terminal: control
// bytes (0x00-0x1F, 0x7F and the C1 range 0x80-0x9F) become \xNN and a backslash becomes \\,
// so that no escape sequence reaches the terminal and the text can be read back exactly.
// Printable ASCII and the Latin-1 letters the drive texts use (0xA0-0xFF) stay as they are.
std::string TerminalText(std::string_view bytes);

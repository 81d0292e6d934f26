// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    std::string bytes;
    std::string asBytes;  // TerminalText
    std::string asUtf8;   // TerminalUtf8Text
};

TEST(TerminalText, EscapesWhatCouldReachTheTerminalAsACommand) {
    const Case cases[] = {
        {"printable ASCII", "BENQ    DVD DD DW1640   BSLB", "BENQ    DVD DD DW1640   BSLB",
         "BENQ    DVD DD DW1640   BSLB"},
        {"colour and title-setting escapes", "M\x1b[31mRED\x1b]0;owned\x07",
         "M\\x1b[31mRED\\x1b]0;owned\\x07", "M\\x1b[31mRED\\x1b]0;owned\\x07"},
        {"line breaks and a zero byte", std::string("a\nb\r\0c", 6), "a\\x0ab\\x0d\\x00c",
         "a\\x0ab\\x0d\\x00c"},
        {"delete", "\x7f", "\\x7f", "\\x7f"},
        // Bytes of a drive text are in no known encoding: in UTF-8 these are not even whole
        // characters, and 0x9B is a command introducer to some terminals.
        {"single bytes above 0x7E", "LAUFWERK \xC4 \x9B\xFF", "LAUFWERK \\xc4 \\x9b\\xff",
         "LAUFWERK \\xc4 \\x9b\\xff"},
        {"UTF-8 characters",
         "Pr\xC3\xBC"
         "fung \xE2\x82\xAC",
         "Pr\\xc3\\xbcfung \\xe2\\x82\\xac",
         "Pr\xC3\xBC"
         "fung \xE2\x82\xAC"},
        // C1 controls written as UTF-8 characters, an overlong ESC and a cut character.
        {"UTF-8 forms of controls",
         "\xC2\x9B"
         "1m \xC0\x9B \xE2\x82",
         "\\xc2\\x9b1m \\xc0\\x9b \\xe2\\x82", "\\xc2\\x9b1m \\xc0\\x9b \\xe2\\x82"},
        // So that an escaped byte and the same four characters in the text can be told apart.
        {"backslash", "C:\\x1b", "C:\\\\x1b", "C:\\\\x1b"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalText(c.bytes), c.asBytes);
        EXPECT_EQ(TerminalUtf8Text(c.bytes), c.asUtf8);
    }
}

}  // namespace

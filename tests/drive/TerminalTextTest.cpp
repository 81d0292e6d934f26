#include "drive/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalText, EscapesControlBytesAndKeepsPrintableOnes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"printable ASCII", "BENQ    DVD DD DW1640   BSLB", "BENQ    DVD DD DW1640   BSLB"},
        {"colour and title-setting escapes", "M\x1b[31mRED\x1b]0;owned\x07",
         "M\\x1b[31mRED\\x1b]0;owned\\x07"},
        {"line breaks and a zero byte", std::string("a\nb\r\0c", 6), "a\\x0ab\\x0d\\x00c"},
        {"delete and the C1 range", "\x7f\x80\x9b\x9f", "\\x7f\\x80\\x9b\\x9f"},
        {"Latin-1 letters stay", "LAUFWERK \xC4\xD6\xDC \xA0\xE9\xFF",
         "LAUFWERK \xC4\xD6\xDC \xA0\xE9\xFF"},
        // So that an escaped byte and the same four characters in the text can be told apart.
        {"backslash", "C:\\x1b", "C:\\\\x1b"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalText(c.bytes), c.shown);
    }
}

}  // namespace

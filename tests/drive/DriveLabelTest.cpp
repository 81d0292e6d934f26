// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/DriveLabel.h"

#include <gtest/gtest.h>

namespace {

// The name is the first 24 characters and the revision the last 4, both cut short when the text is
// shorter. With 12 characters the name is the whole text and the revision repeats its end, IJKL;
// with 26 they share the two characters 6X. Padding blanks are kept.
TEST(DriveLabel, JoinsTheAddressTheNameAndTheRevisionUntrimmed) {
    struct Case {
        int adapter, target, lun;
        const char* text;
        const char* label;
        const char* name;
        const char* revision;
    };
    const Case cases[] = {
        {0, 1, 0, "BENQ    DVD DD DW1640   BSLB", "<0:1:0> - BENQ    DVD DD DW1640    [BSLB]",
         "BENQ    DVD DD DW1640   ", "BSLB"},
        {255, 15, 7, "", "<255:15:7> -  []", "", ""},
        {2, 2, 3, "ABCDEFGHIJKL", "<2:2:3> - ABCDEFGHIJKL [IJKL]", "ABCDEFGHIJKL", "IJKL"},
        {0, 0, 0, "AB ", "<0:0:0> - AB  [AB ]", "AB ", "AB "},
        // 26 characters: the name and the revision overlap.
        {1, 0, 0, "VENDOR  PRODUCT NAME 16XYZ", "<1:0:0> - VENDOR  PRODUCT NAME 16X [6XYZ]",
         "VENDOR  PRODUCT NAME 16X", "6XYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DriveLabel(c.adapter, c.target, c.lun, c.text), c.label);
        EXPECT_EQ(DriveNameText(c.text), c.name);
        EXPECT_EQ(DriveRevisionText(c.text), c.revision);
    }
}

}  // namespace

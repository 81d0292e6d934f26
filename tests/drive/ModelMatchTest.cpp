// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/ModelMatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ModelMatch, FirmwareIsForTheDriveOnlyWhenItNamesItsProduct) {
    // The drive text has fixed columns: eight characters of vendor, sixteen of product, then the
    // revision, each padded with spaces.
    const std::string dw1640 = "BENQ    DVD DD DW1640   BSLB";
    struct Case {
        const char* model;
        std::string driveText;
        bool matches;
    };
    // Runs of spaces count as one and the vendor may lead, but the product must be whole and in
    // the same case: DW164 and DW1640 alone both fail.
    const Case cases[] = {
        {"DVD DD DW1640", dw1640, true},
        {"BENQ DVD DD DW1640", dw1640, true},
        {"BENQ    DVD  DD DW1640  ", dw1640, true},
        {"DVD DD DW1650", dw1640, false},
        {"DVD DD DW164", dw1640, false},
        {"DW1640", dw1640, false},
        {"dvd dd dw1640", dw1640, false},
        {"BENQ", dw1640, false},
        {"", dw1640, false},
        {"DEMO - EMULATED ONLY", "BENQ    EMULATED DW1670 BSLB", false},
        {"EMULATED DW1670", "BENQ    EMULATED DW1670 BSLB", true},
        // Without a product text nothing can be shown to match.
        {"", "BENQ    ", false},
        {"BENQ", "BENQ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " on " + c.driveText);
        EXPECT_EQ(ModelMatchesDrive(c.model, c.driveText), c.matches);
    }
    // Vendor, padding and revision are all dropped, leaving thirteen characters.
    EXPECT_EQ(DriveProductText(dw1640), "DVD DD DW1640");
}

}  // namespace

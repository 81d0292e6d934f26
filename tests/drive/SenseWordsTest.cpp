// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/SenseWords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The names are those of the SCSI Primary Commands standard's sense key and ASC/ASCQ tables.
TEST(SenseWords, NameTheKeyAndTheCommonAdditionalSenseCodes) {
    struct Case {
        std::uint8_t key, asc, ascq;
        const char* text;
    };
    // The key is written with one hex digit and the two codes with two each. The key is named in
    // every row, even where the additional code has no name.
    const Case cases[] = {
        {0x2, 0x3A, 0x00, "sense key 0x2 (Not Ready), ASC 0x3A, ASCQ 0x00 (Medium not present)"},
        {0x2, 0x04, 0x01,
         "sense key 0x2 (Not Ready), ASC 0x04, ASCQ 0x01 (Logical unit is in process of becoming "
         "ready)"},
        {0x3, 0x0C, 0x00, "sense key 0x3 (Medium Error), ASC 0x0C, ASCQ 0x00 (Write error)"},
        {0x4, 0x44, 0x00,
         "sense key 0x4 (Hardware Error), ASC 0x44, ASCQ 0x00 (Internal target failure)"},
        {0x5, 0x20, 0x00,
         "sense key 0x5 (Illegal Request), ASC 0x20, ASCQ 0x00 (Invalid command operation "
         "code)"},
        {0x5, 0x24, 0x00,
         "sense key 0x5 (Illegal Request), ASC 0x24, ASCQ 0x00 (Invalid field in CDB)"},
        {0x5, 0x26, 0x00,
         "sense key 0x5 (Illegal Request), ASC 0x26, ASCQ 0x00 (Invalid field in parameter list)"},
        {0x6, 0x29, 0x00,
         "sense key 0x6 (Unit Attention), ASC 0x29, ASCQ 0x00 (Power on, reset, or bus device "
         "reset occurred)"},
        // An uncommon code keeps its numbers, without a name.
        {0x9, 0x80, 0x01, "sense key 0x9 (Vendor Specific), ASC 0x80, ASCQ 0x01"},
        {0xB, 0x00, 0x00,
         "sense key 0xB (Aborted Command), ASC 0x00, ASCQ 0x00 (No additional sense information)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SenseText(c.key, c.asc, c.ascq), c.text);
    }
}

TEST(SenseWords, AnAnswerWithoutSenseIsToldByItsStatuses) {
    DriveAnswer notSent;
    // A fresh answer counts as not sent, so its zero statuses must not be reported as a good
    // result.
    EXPECT_EQ(AnswerText(notSent), "the request was not sent");

    DriveAnswer withSense;
    withSense.sent = true;
    withSense.status = aspi::SS_ERR;
    withSense.targetStatus = 0x02;
    // Fixed-format sense data: the low half of byte 2 holds the key, here 5, and bytes 12 and 13
    // hold ASC 0x24 and ASCQ 0x00.
    withSense.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00};
    // Once there is sense, it alone is told; the ASPI and target statuses set above do not appear.
    EXPECT_EQ(AnswerText(withSense), SenseText(0x5, 0x24, 0x00));

    // Zero bytes where sense would be are no sense, not "No Sense".
    DriveAnswer timedOut;
    // The sense bytes are left at zero, so the text has to fall back on the three statuses.
    timedOut.sent = true;
    timedOut.status = aspi::SS_ERR;
    timedOut.hostStatus = 0x11;
    // Host status 0x11 appears as a bare number, while the other two are followed by a word.
    EXPECT_EQ(AnswerText(timedOut),
              "no sense data; ASPI status 0x04 (error), host adapter status 0x11, target status "
              "0x00 (good)");
}

}  // namespace

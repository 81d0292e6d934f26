// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "texts/ResultMessage.h"

namespace {

TEST(ResultMessage, GivesEachCodeItsTextByteForByte) {
    struct Case {
        ResultCode code;
        const char* text;
    };
    const Case cases[] = {
        {100, "Firmware loaded."},
        {101, "Firmware flashed successfully! Please restart the computer now."},
        {200, "Can't find firmware in file."},
        {201, "Can't load firmware into memory."},
        {202, "Checksums don't match."},
        {203, "Not a Benq compatible drive."},
        {204, "Flash command failed."},
        {205, "Unit is not ready."},
        {206, "Not a valid firmware file."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultMessage(c.code), c.text) << "code " << c.code;
    }
}

TEST(ResultMessage, AnyOtherValueIsUnknown) {
    for (ResultCode code : {0, -1, 102, 199, 207, 99, 300, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ResultMessage(code), "Unknown error.") << "code " << code;
    }
}

TEST(OutcomeText, GivesTheCodesTextOrTheWordsOfAFailureWithoutCode) {
    EXPECT_EQ(OutcomeText(Outcome{result::CannotLoad, {}}), "Can't load firmware into memory.");
    EXPECT_EQ(OutcomeText(Outcome{std::nullopt, "Can't read x: Input/output error."}),
              "Can't read x: Input/output error.");
}

}  // namespace

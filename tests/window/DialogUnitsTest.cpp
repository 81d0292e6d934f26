// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog units to pixels, and the file name's extension, as pure functions.
#include <gtest/gtest.h>

#include "platform/framework/DialogUnits.h"
#include "platform/framework/FileChoice.h"

using namespace framework;

TEST(MulDiv, RoundsHalvesAwayFromZero) {
    struct Row {
        int a, b, c, result;
    };
    for (const Row& r : std::vector<Row>{{215, 6, 4, 323},   // 322.5
                                         {198, 13, 8, 322},  // 321.75
                                         {7, 6, 4, 11},      // 10.5
                                         {81, 13, 8, 132},   // 131.625
                                         {-7, 6, 4, -11},
                                         {7, -6, 4, -11},
                                         {5, 3, 0, 0},
                                         {1 << 20, 1 << 20, 1 << 20, 1 << 20}}) {
        EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.result) << r.a << " * " << r.b << " / " << r.c;
    }
}

TEST(BaseUnits, AverageTheLettersRoundingHalfUpAndTakeTheWinLineHeight) {
    // Tahoma at 11 pixels: the letters measure 313, win ascent 2049 and descent 423 of 2048.
    EXPECT_EQ(FontPixelSize(8, 96), 11);
    // 8 * 120 / 72 = 13.33 gives 13.
    EXPECT_EQ(FontPixelSize(8, 120), 13);
    EXPECT_EQ(WinMetricsHeight(2049, 423, 2048, 11), 13);  // 11 + 2, each rounded alone
    EXPECT_EQ(WinMetricsHeight(1901, 483, 2048, 11), 13);  // DejaVu Sans Condensed: 10 + 3
    // 313 / 26 = 12 in whole numbers, and (12 + 1) / 2 = 6. The height passes through unchanged.
    const DialogBaseUnits tahoma = BaseUnitsFrom(313, 13);
    EXPECT_EQ(tahoma.cx, 6);
    EXPECT_EQ(tahoma.cy, 13);
    EXPECT_EQ(BaseUnitsFrom(311, 13).cx, 6);  // 311 / 26 = 11, (11 + 1) / 2
    EXPECT_EQ(BaseUnitsFrom(285, 13).cx, 5);  // 285 / 26 = 10, (10 + 1) / 2
}

TEST(DialogToPixels, ScalesXByAQuarterAndYByAnEighthOfTheBaseUnits) {
    const DialogBaseUnits units{6, 13};
    EXPECT_EQ(DialogToPixels({0, 0, 215, 198}, units), (PixelRect{0, 0, 323, 322}));
    // All four values are scaled on their own. The width 65 * 6 / 4 = 97.5 gives 98, while
    // subtracting the scaled edges, 156 - 59, would give 97.
    EXPECT_EQ(DialogToPixels({39, 47, 65, 14}, units), (PixelRect{59, 76, 98, 23}));
    EXPECT_EQ(DialogToPixels({7, 183, 201, 9}, units), (PixelRect{11, 297, 302, 15}));
    // Other base units change both factors: 158 * 7 / 4 = 276.5 gives 277, and 130 * 16 / 8 = 260.
    EXPECT_EQ(DialogToPixels({44, 130, 158, 8}, DialogBaseUnits{7, 16}),
              (PixelRect{77, 260, 277, 16}));
}

// A dot in a folder's name does not count, a trailing dot gives an empty extension, and the
// letters keep their case.
TEST(ChosenFile, TheExtensionIsWhatFollowsTheLastDotOfTheName) {
    struct Row {
        const char* path;
        const char* extension;
    };
    for (const Row& r : std::vector<Row>{{"/home/me/fw/BSRB.exe", "exe"},
                                         {"/home/me/fw/BSRB.Cvt", "Cvt"},
                                         {"/home/me/fw/BSRB.exe.bak", "bak"},
                                         {"/home/me/fw/BSRB", ""},
                                         {"/home/me/fw/BSRB.", ""},
                                         {"/home/me/fw.d/BSRB", ""},
                                         {"BSRB.cvt", "cvt"}}) {
        const ChosenFile chosen = ChosenFileFromPath(r.path);
        EXPECT_EQ(chosen.path, r.path);
        EXPECT_EQ(chosen.extension, r.extension) << r.path;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The window on an ASPI library that refuses vendor commands, or on none at all. The library is
// chosen by LD_LIBRARY_PATH at process start, so CMakeLists.txt runs each suite on its own.
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/testing/FakePlatform.h"
#include "ui/FirmwareDlg.h"
#include "ui/resources/Resource.h"

using framework::testing::FakePlatform;

TEST(WithoutRights, SaysWhatIsMissingAndHowToStartThenScansAsUsual) {
    for (const bool showAll : {false, true}) {
        SCOPED_TRACE(showAll ? "/showAllDrives" : "no switch");
        FakePlatform platform;
        CFirmwareDlg dlg(platform);
        dlg.showInitialWarning = false;
        dlg.showAllDrives = showAll;
        platform.Open(dlg);

        ASSERT_EQ(platform.boxes.size(), 1U);
        const framework::testing::ShownBox& box = platform.boxes[0];
        EXPECT_TRUE(box.applicationBox);
        EXPECT_NE(box.text.find("administrator (root) rights"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("sudo -E morvellan"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("pkexec"), std::string::npos) << box.text;

        // The scan went on: the drive is there, and only a switch that sends no probe lists it.
        ASSERT_NE(dlg.driveAccess, nullptr);
        EXPECT_EQ(dlg.driveAccess->driveCount, 1);
        const std::vector<std::string> expected =
            showAll ? std::vector<std::string>{"<0:0:0> - BENQ    DVD DD DW1640    [BSRB]"}
                    : std::vector<std::string>{};
        EXPECT_EQ(platform.Window().Control(IDC_DRIVE_LIST).items, expected);
        EXPECT_FALSE(platform.Window().Control(IDC_FLASH).enabled);
    }
}

TEST(WithoutAspi, ShowsTheLoadFailureAndAnEmptyWindowThatStillWorks) {
    FakePlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;
    framework::testing::FakeDialogWindow& w = platform.Open(dlg);

    ASSERT_EQ(platform.boxes.size(), 1U);
    EXPECT_TRUE(platform.boxes[0].applicationBox);
    EXPECT_EQ(platform.boxes[0].text, "LoadLibrary(WNASPI32.DLL) Failed.");
    EXPECT_TRUE(w.Control(IDC_DRIVE_LIST).items.empty());
    EXPECT_EQ(w.Control(IDC_DRIVE_NAME).text, "");
    EXPECT_FALSE(w.Control(IDC_FLASH).enabled);
    EXPECT_TRUE(w.Control(IDC_EXIT).enabled);
    EXPECT_TRUE(w.Click(IDC_EXIT));
    EXPECT_EQ(w.EndResult(), framework::IDOK);
}

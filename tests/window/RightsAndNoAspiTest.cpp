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
        EXPECT_EQ(box.text.rfind("Linux will refuse this session the commands", 0), 0U) << box.text;
        // What works, root last; no shell variable left for the user to expand.
        const std::size_t session = box.text.find("getfacl /dev/sg");
        const std::size_t root = box.text.find("root:\n      pkexec morvellan");
        EXPECT_NE(session, std::string::npos) << box.text;
        EXPECT_NE(root, std::string::npos) << box.text;
        EXPECT_LT(session, root) << box.text;
        EXPECT_EQ(box.text.find('$'), std::string::npos) << box.text;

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
    // The fixed words, then the loader's own reason, where a user started from the menu sees it,
    // and what to do.
    EXPECT_EQ(platform.boxes[0].text,
              "LoadLibrary(WNASPI32.DLL) Failed.\n\nlibwnaspi32.so: cannot open shared object "
              "file: No such file or directory\n\nReinstall Morvellan: its drive library, "
              "libwnaspi32.so, belongs in the lib/morvellan folder beside the program's own. For "
              "the emulated drives, name their folder in LD_LIBRARY_PATH (build/aspi/emulator in "
              "a build tree, /usr/lib/morvellan/emulator where installed).");
    EXPECT_TRUE(w.Control(IDC_DRIVE_LIST).items.empty());
    EXPECT_EQ(w.Control(IDC_DRIVE_NAME).text, "");
    EXPECT_FALSE(w.Control(IDC_FLASH).enabled);
    EXPECT_TRUE(w.Control(IDC_EXIT).enabled);
    EXPECT_TRUE(w.Click(IDC_EXIT));
    EXPECT_EQ(w.EndResult(), framework::IDOK);
}

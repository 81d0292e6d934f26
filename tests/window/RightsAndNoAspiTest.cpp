// SPDX-License-Identifier: GPL-3.0-or-later
// The window on an ASPI library that refuses vendor commands, or on none at all. The library is
// chosen by LD_LIBRARY_PATH at process start, so CMakeLists.txt runs each suite on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/testing/FakePlatform.h"
#include "tests/support/TempDir.h"
#include "ui/FirmwareDlg.h"
#include "ui/resources/Resource.h"

using framework::testing::FakePlatform;

// The drives' names pass without the right, so the window lists them without probing them, and
// says at start what Flash will do then: run the flash alone as root, with an administrator's
// consent, identifying the drive first unless drive checking is off.
TEST(WithoutRights, ListsTheDrivesUnprobedAndSaysWhatFlashWillDo) {
    const TempDir folder;
    const std::string vendorLog = folder.File("vendor-commands");
    ::setenv("FAKE_ASPI_LOG", vendorLog.c_str(), 1);
    const struct {
        const char* name;
        bool showAll;
        bool disableChecking;
    } cases[] = {{"no switch", false, false},
                 {"/showAllDrives", true, false},
                 {"/disableDriveChecking", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(vendorLog);
        FakePlatform platform;
        CFirmwareDlg dlg(platform);
        dlg.showInitialWarning = false;
        dlg.showAllDrives = c.showAll;
        dlg.disableDriveChecking = c.disableChecking;
        platform.Open(dlg);

        ASSERT_EQ(platform.boxes.size(), 1U);
        const framework::testing::ShownBox& box = platform.boxes[0];
        EXPECT_TRUE(box.applicationBox);
        EXPECT_EQ(box.text.rfind("Linux will refuse this session the commands that identify a "
                                 "BenQ drive and write its firmware, so the drives are listed "
                                 "without being identified. Flash will ask for an "
                                 "administrator's password and run only the flash itself as "
                                 "root",
                                 0),
                  0U)
            << box.text;
        EXPECT_EQ(
            box.text.find("identifying the drive before it writes anything") != std::string::npos,
            !c.disableChecking)
            << box.text;
        // Then what gives the session the right itself; the window is never to run as root, and
        // no shell variable is left for the user to expand.
        EXPECT_NE(box.text.find("1. The desktop session"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("getfacl /dev/sgN"), std::string::npos) << box.text;
        for (const char* word : {"pkexec", "sudo -E", "as root:", "$"}) {
            EXPECT_EQ(box.text.find(word), std::string::npos) << word << " in\n" << box.text;
        }

        // Listed by the name INQUIRY gave, and no vendor command was sent for it.
        ASSERT_NE(dlg.driveAccess, nullptr);
        EXPECT_EQ(platform.Window().Control(IDC_DRIVE_LIST).items,
                  std::vector<std::string>{"<0:0:0> - BENQ    DVD DD DW1640    [BSRB]"});
        EXPECT_EQ(platform.Window().Control(IDC_DRIVE_NAME).text, "BENQ    DVD DD DW1640   ");
        EXPECT_FALSE(platform.Window().Control(IDC_FLASH).enabled);  // no firmware yet
        EXPECT_FALSE(std::filesystem::exists(vendorLog)) << "a vendor command was sent";
    }
    ::unsetenv("FAKE_ASPI_LOG");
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

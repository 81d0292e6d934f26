// SPDX-License-Identifier: GPL-3.0-or-later
// A window whose session may not send vendor commands flashes through pkexec only, and only the
// installed flasher. pkexec here is a stand-in of the test's own that does to the program it runs
// what pkexec does: root (in a user namespace of its own for a test not run as root), every
// descriptor above standard error closed (pkexec marks them close-on-exec), an environment of
// PATH, HOME and PKEXEC_UID only, plus the emulated drives' configuration, so that their
// transcript shows what reached them. The "installed" flasher is a copy with the emulated
// drives' library beside it, which it finds by its RUNPATH alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/FileChoice.h"
#include "platform/framework/testing/FakePlatform.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"
#include "texts/ResultMessage.h"
#include "ui/FirmwareDlg.h"
#include "ui/resources/Resource.h"

namespace {

namespace fs = std::filesystem;
using framework::testing::FakePlatform;

// The polkit action as data/ installs it, naming program.
std::string ActionNaming(const std::string& program) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<policyconfig>\n"
           "  <action id=\"org.morvellan.flash\">\n"
           "    <annotate key=\"org.freedesktop.policykit.exec.path\">" +
           program + "</annotate>\n  </action>\n</policyconfig>\n";
}

class FlashAsAdministrator : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("FAKE_ASPI_LOG", vendorLog.c_str(), 1);
        fs::create_directory(folder.File("lib"));
        fs::copy_file(MORVELLAN_FLASHER, flasher);
        fs::create_symlink(MORVELLAN_EMULATOR_LIBRARY, folder.File("lib/libwnaspi32.so"));
        fs::create_directory(folder.File("root-home"));
        WriteStandIn("");
        folder.Write("org.morvellan.policy", ActionNaming(flasher));
    }
    void TearDown() override { ::unsetenv("FAKE_ASPI_LOG"); }

    // The stand-in pkexec: notes its arguments, then does instead (a line of bash) or, when that
    // is empty, runs the program it is given as pkexec would.
    void WriteStandIn(const std::string& instead) {
        const std::string script =
            "#!/bin/bash\n"
            "if [ \"$(id -u)\" -ne 0 ]; then\n"
            "    CALLER_UID=$(id -u) exec unshare --map-root-user \"$0\" \"$@\"\n"
            "fi\n"
            "printf '%s\\n' \"$@\" > '" +
            standInArguments + "'\n" + instead +
            "\n"
            "for fd in /proc/self/fd/*; do\n"
            "    fd=${fd##*/}\n"
            "    if [ \"$fd\" -gt 2 ] && [ \"$fd\" -ne 255 ]; then eval \"exec $fd>&-\"; fi\n"
            "done\n"
            "exec env -i PATH=\"$PATH\" HOME='" +
            folder.File("root-home") +
            "' PKEXEC_UID=\"${CALLER_UID:-0}\" "
            "MORVELLAN_EMULATOR=\"$MORVELLAN_EMULATOR\" \"$@\"\n";
        ASSERT_EQ(::chmod(folder.Write("pkexec", script).c_str(), 0755), 0);
    }

    // The window open, with good firmware for the drive loaded; Flash is offered for the drive,
    // which the window has sent no vendor command.
    void OpenWithFirmware() {
        platform = std::make_unique<FakePlatform>();
        dlg = std::make_unique<CFirmwareDlg>(*platform);
        dlg->showInitialWarning = false;
        dlg->flasherProgram = flasher;
        dlg->administratorTools = tools;
        window = &platform->Open(*dlg);
        // The window's library places its drive in the system; behind the flasher the emulated
        // one stands, which has no place: the drive the last warning names is the emulated one.
        ASSERT_EQ(dlg->scannedDrives.size(), 1U);
        dlg->scannedDrives[0].location.reset();
        const std::string cvt = folder.Write(
            "good.cvt",
            fwtest::Cvt(fwtest::Header("DVD DD DW1640", "T001"), fwtest::RandomImage(2, 1)));
        platform->fileDialogAnswers.push_back(framework::ChosenFileFromPath(cvt));
        ASSERT_TRUE(window->Click(IDC_OPEN_FIRMWARE));
        ASSERT_EQ(platform->boxes.size(), 1U);  // the one at start, on the missing right
        ASSERT_TRUE(window->Control(IDC_FLASH).enabled);
        ASSERT_FALSE(fs::exists(vendorLog)) << "the window sent a vendor command";
    }

    // Flash, Yes to the last warning, answer to the box that offers the flash as root, OK to an
    // outcome box.
    void Flash(int answer) {
        platform->messageBoxAnswers = {framework::IDYES, answer, framework::IDOK};
        ASSERT_TRUE(window->Click(IDC_FLASH));
    }

    // The box after the last warning, with the fixed words of a refusal, and the window as after
    // any failed flash; nothing reached any drive.
    void ExpectRefusal(const std::string& text) {
        ASSERT_FALSE(platform->boxes.empty());
        EXPECT_EQ(platform->boxes.back().text, text);
        EXPECT_EQ(platform->boxes.back().style, framework::MB_OK);
        EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
        EXPECT_FALSE(window->Control(IDC_FLASH).enabled);
        EXPECT_TRUE(window->Control(IDC_EXIT).enabled);
        EXPECT_FALSE(platform->quitCode.has_value());
        EXPECT_FALSE(fs::exists(vendorLog)) << "the window sent a vendor command";
        EXPECT_TRUE(ReadTranscript(drives.transcript).empty())
            << "the emulated drive was sent requests";
        EXPECT_FALSE(fs::exists(drives.flashFile));
    }

    TempDir folder;
    const std::string vendorLog = folder.File("vendor-commands");
    const std::string flasher = folder.File("lib/morvellan-flasher");
    const std::string pkexec = folder.File("pkexec");
    const std::string standInArguments = folder.File("pkexec-arguments");
    // The emulated drive, for the stand-in to pass on to the flasher.
    const EmulatedDriveFiles drives = UseEmulatedDrive(folder, {});
    AdministratorTools tools{pkexec, folder.File("org.morvellan.policy")};
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<CFirmwareDlg> dlg;
    framework::testing::FakeDialogWindow* window = nullptr;
};

// The flasher run by pkexec trusts no drive library but the installed one: emulated drives, which
// need no root, are refused before anything is sent, in words.
TEST_F(FlashAsAdministrator, EmulatedDrivesAreRefusedBeforeAnythingIsSent) {
    OpenWithFirmware();
    Flash(framework::IDYES);

    ASSERT_EQ(platform->boxes.size(), 4U);
    EXPECT_EQ(platform->boxes[1].caption, ConfirmationCaption);
    EXPECT_EQ(platform->boxes[2].text, AdministratorFlashText);
    EXPECT_EQ(platform->boxes[2].caption, AdministratorFlashCaption);
    EXPECT_EQ(platform->boxes[2].style, framework::MB_YESNO | framework::MB_ICONQUESTION);
    // pkexec is given the flasher by the very path the action names, and the flasher is asked to
    // identify the drive, which the window could not.
    const std::vector<std::string> arguments = ReadLines(standInArguments);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments.front(), flasher);
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--identify-drive"), arguments.end());
    // The emulator was loaded (it opened its transcript), and sent nothing.
    EXPECT_TRUE(fs::exists(drives.transcript)) << "the flasher did not find the library beside it";
    ExpectRefusal(FlasherFailureText(FlasherFailure::Emulated, ""));
}

// pkexec ends with 126 when the administrator's dialog is dismissed, with 127 when no one agreed.
TEST_F(FlashAsAdministrator, NoConsentIsToldAndNothingIsSent) {
    for (const int status : {126, 127}) {
        SCOPED_TRACE(status);
        WriteStandIn("exit " + std::to_string(status));
        OpenWithFirmware();
        Flash(framework::IDYES);
        ExpectRefusal(FlasherFailureText(FlasherFailure::NoConsent,
                                         "pkexec ended with status " + std::to_string(status)));
    }
}

TEST_F(FlashAsAdministrator, NoToTheOfferChangesNothing) {
    OpenWithFirmware();
    Flash(framework::IDNO);

    EXPECT_EQ(platform->boxes.size(), 3U);
    EXPECT_FALSE(fs::exists(standInArguments)) << "pkexec was started";
    EXPECT_TRUE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_TRUE(window->Control(IDC_FLASH).enabled);
    EXPECT_TRUE(window->Control(IDC_EXIT).enabled);
    EXPECT_FALSE(fs::exists(drives.transcript));
}

// Without pkexec, or without the action that names this very flasher, the flash is refused in
// place of the offer, and pkexec is never started.
TEST_F(FlashAsAdministrator, RefusedWithoutPkexecOrTheInstalledFlasher) {
    const std::string action = folder.File("org.morvellan.policy");
    const std::string other = folder.Write("other-flasher", "");
    const struct {
        const char* name;
        std::string pkexec;
        std::string action;  // its contents; none for no file
        std::string box;
    } cases[] = {
        {"pkexec not installed", folder.File("no-pkexec"), ActionNaming(flasher),
         FlasherFailureText(FlasherFailure::NoPkexec,
                            folder.File("no-pkexec") + ": No such file or directory")},
        {"no polkit action", pkexec, "",
         FlasherFailureText(FlasherFailure::NotInstalledFlasher,
                            "Morvellan's polkit action is not installed (" + action +
                                ": No such file or directory)")},
        {"an action for another flasher", pkexec, ActionNaming(other),
         FlasherFailureText(FlasherFailure::NotInstalledFlasher,
                            "Morvellan's polkit action names " + other +
                                ", not this window's flasher " + flasher)},
        {"an action that names no program", pkexec, "<policyconfig/>",
         FlasherFailureText(FlasherFailure::NotInstalledFlasher,
                            "Morvellan's polkit action (" + action + ") names no program")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(action);
        if (!c.action.empty()) {
            folder.Write("org.morvellan.policy", c.action);
        }
        tools.pkexec = c.pkexec;
        OpenWithFirmware();
        platform->messageBoxAnswers = {framework::IDYES, framework::IDOK};
        ASSERT_TRUE(window->Click(IDC_FLASH));

        ASSERT_EQ(platform->boxes.size(), 3U) << "an offer to flash as root was made";
        ExpectRefusal(c.box);
        EXPECT_FALSE(fs::exists(standInArguments)) << "pkexec was started";
        EXPECT_FALSE(fs::exists(drives.transcript));
    }
}

}  // namespace

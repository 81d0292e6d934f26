// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "firmware/Checksum.h"
#include "platform/framework/FileChoice.h"
#include "platform/framework/testing/FakePlatform.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"
#include "ui/FirmwareDlg.h"
#include "ui/resources/Resource.h"

// Made-up image bytes, the same for the same number of blocks.
inline std::vector<std::uint8_t> TestImage(std::uint32_t blocks) {
    return fwtest::RandomImage(blocks, 1);
}

// The model of the emulated drive's product, so that its firmware is no cross-flash.
constexpr const char* TestModel = "DVD DD DW1640";

// A .cvt of image for the emulated drive's model, of version T001, and the image's own checksum
// unless another is given.
inline std::vector<std::uint8_t> TestCvt(const std::vector<std::uint8_t>& image,
                                         std::optional<std::uint32_t> stored = {},
                                         const std::string& model = TestModel,
                                         const std::string& version = "T001") {
    return fwtest::Cvt(fwtest::Header(model, version), image, stored);
}

// The main window on the test double, over one emulated drive, with no warning box.
class WindowFixture : public ::testing::Test {
  protected:
    void OpenWindow(const EmulatedDrive& drive = {}) {
        emulator = UseEmulatedDrive(folder, drive);
        // The window's flashes go into a history of the test's own, and its shutdown lock asks
        // no real system bus.
        ::setenv("XDG_STATE_HOME", folder.File("state").c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.File("no-bus")).c_str(), 1);
        dlg = std::make_unique<CFirmwareDlg>(platform);
        dlg->showInitialWarning = false;
        dlg->showAllDrives = showAllDrives;
        dlg->disableDriveChecking = disableDriveChecking;
        dlg->flasherProgram = MORVELLAN_FLASHER;
        window = &platform.Open(*dlg);
    }

    // The user picks a file in the open-file dialog and, when one comes, closes the outcome
    // box with OK. A box that comes unexpected fails the test (the double throws).
    void OpenFirmware(const std::string& path, bool outcomeBox) {
        platform.fileDialogAnswers.push_back(framework::ChosenFileFromPath(path));
        if (outcomeBox) {
            platform.messageBoxAnswers.push_back(framework::IDOK);
        }
        ASSERT_TRUE(window->Click(IDC_OPEN_FIRMWARE));
        EXPECT_TRUE(platform.messageBoxAnswers.empty()) << "no outcome box was shown";
    }

    // A good 64-block .cvt, loaded.
    std::vector<std::uint8_t> LoadGoodImage(std::uint32_t blocks = 64) {
        std::vector<std::uint8_t> image = TestImage(blocks);
        const std::string path = folder.Write("good.cvt", TestCvt(image));
        OpenFirmware(path, false);
        return image;
    }

    std::string Text(int controlId) const { return window->Control(controlId).text; }
    bool Enabled(int controlId) const { return window->Control(controlId).enabled; }

    std::size_t RequestCount() const { return ReadTranscript(emulator.transcript).size(); }
    std::vector<nlohmann::json> RequestsSince(std::size_t count) const {
        std::vector<nlohmann::json> all = ReadTranscript(emulator.transcript);
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end()};
    }

    // The requests since count that can reach a drive's firmware: the window letting go of the
    // drive and the flasher's own scan for the drive it was handed (adapter inquiries, device
    // types, INQUIRY) come first and are left out.
    std::vector<nlohmann::json> FlashRequestsSince(std::size_t count) const {
        std::vector<nlohmann::json> sent = RequestsSince(count);
        const auto scan = [](const nlohmann::json& r) {
            return r["request"] == "close" || r["request"] == "ha_inquiry" ||
                   r["request"] == "get_dev_type" ||
                   (r["request"] == "exec" && r["cdb"].get<std::string>().starts_with("12"));
        };
        sent.erase(sent.begin(), std::find_if_not(sent.begin(), sent.end(), scan));
        return sent;
    }

    // Runs the destructor while the emulator's files still exist.
    void TearDown() override { dlg.reset(); }

    bool showAllDrives = false;
    bool disableDriveChecking = false;
    TempDir folder;
    EmulatedDriveFiles emulator;
    framework::testing::FakePlatform platform;
    std::unique_ptr<CFirmwareDlg> dlg;
    framework::testing::FakeDialogWindow* window = nullptr;
};

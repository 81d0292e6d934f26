// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>
#include <ostream>
#include <system_error>

#include "WindowFixture.h"
#include "firmware/Checksum.h"

namespace {

// How many of this process's descriptors refer to the file.
int OpenDescriptorsOf(const std::string& path) {
    const std::filesystem::path file = std::filesystem::canonical(path);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;  // the iterator's own descriptor is closed by the time it is read
        if (std::filesystem::read_symlink(entry.path(), gone) == file) {
            ++count;
        }
    }
    return count;
}

struct ChosenFirmware {
    const char* name;
    bool goodChecksum;
    bool loads;
};

void PrintTo(const ChosenFirmware& file, std::ostream* out) {
    *out << file.name;
}

class FirmwareFileClosedTest : public WindowFixture,
                               public ::testing::WithParamInterface<ChosenFirmware> {};

// Nothing keeps the chosen file open once the command has ended, whichever way the load went:
// another program may then write it, and a long session does not run out of descriptors.
TEST_P(FirmwareFileClosedTest, NoDescriptorOutlivesTheCommand) {
    OpenWindow();
    const std::vector<std::uint8_t> image = TestImage(2);
    const std::uint32_t checksum = ImageChecksumOf(image.data(), image.size());
    const std::string path = folder.Write(
        GetParam().name, TestCvt(image, GetParam().goodChecksum ? checksum : ~checksum));

    OpenFirmware(path, !GetParam().loads);

    EXPECT_EQ(dlg->firmwareImage.firmwareLoaded, GetParam().loads);
    EXPECT_EQ(OpenDescriptorsOf(path), 0);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FirmwareFileClosedTest,
                         ::testing::Values(ChosenFirmware{"loaded.cvt", true, true},
                                           ChosenFirmware{"bad-checksum.cvt", false, false},
                                           ChosenFirmware{"other-extension.bin", true, false}));

}  // namespace

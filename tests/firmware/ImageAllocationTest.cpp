// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "firmware/FirmwareImage.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/LowMemoryLoad.h"
#include "tests/support/TempDir.h"

namespace {

// An updater whose size field asks for 255 blocks while one follows it must be refused as short
// before any buffer is sought for it. Run in a child whose address space leaves 2 MiB free, where
// a 255-block buffer cannot be had: a buffer sought first would end in "Not enough memory"
// instead of 201.
TEST(FirmwareImageDeathTest, SizeFieldBeyondTheFileIsRefusedBeforeAnyBufferIsSought) {
    TempDir dir;
    const std::string path =
        dir.Write("short.exe", fwtest::Exe({.image = fwtest::RandomImage(1, 31),
                                            .sizeField = MaxFlashBlocks * FirmwareBlockSize}));
    const LoadVerdict refusedAsShort = [](const LoadOutcome& outcome, const FirmwareImage& image) {
        return outcome.code == result::CannotLoad && !image.imageBytes;
    };
    EXPECT_EXIT(
        LoadWithLittleMemory(path, &FirmwareImage::LoadFromExe, refusedAsShort, "refused as short"),
        testing::ExitedWithCode(0), "refused as short");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "firmware/FirmwareImage.h"
#include "firmware/ImageBuffer.h"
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
    const LoadVerdict refusedAsShort = [](const Outcome& outcome, const FirmwareImage& image) {
        return outcome.code == result::CannotLoad && !image.imageBytes;
    };
    EXPECT_EXIT(
        LoadWithLittleMemory(path, &FirmwareImage::LoadFromExe, refusedAsShort, "refused as short"),
        testing::ExitedWithCode(0), "refused as short");
}

// Every byte of a buffer is its own, on both sides of the size from which it is made of large
// pages; a size that cannot be rounded up to them gets no buffer, not a short one.
TEST(NewImageBuffer, HoldsEverySizeAskedForAndRefusesOnesThatCannotBeRounded) {
    constexpr std::size_t LargePage = 2 << 20;
    const std::size_t sizes[] = {0,
                                 1,
                                 16384,
                                 LargePage / 2 - 1,
                                 LargePage / 2,
                                 LargePage - 1,
                                 LargePage,
                                 LargePage + 1,
                                 255 * 16384};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        ImageBuffer buffer = NewImageBuffer(size);
        ASSERT_NE(buffer, nullptr);
        for (std::size_t i = 0; i < size; ++i) {
            buffer[i] = static_cast<std::uint8_t>(i * 7);
        }
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i) {
            wrong += buffer[i] != static_cast<std::uint8_t>(i * 7) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0U);
    }
    for (std::size_t size : {SIZE_MAX, SIZE_MAX - LargePage + 2}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(NewImageBuffer(size), nullptr);
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "firmware/FirmwareImage.h"
#include "tests/support/AddressSpace.h"
#include "tests/support/FirmwareFiles.h"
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
    auto loadWithLittleMemory = [&] {
        winapi::CFile file;
        if (!file.Open(path)) {
            std::fprintf(stderr, "open failed\n");
            std::_Exit(2);
        }
        CapAddressSpaceNearCurrentUse();
        FirmwareImage image;
        const LoadOutcome outcome = image.LoadFromExe(file);
        const bool refused = outcome.code == result::CannotLoad && !image.imageBytes;
        std::fprintf(stderr, "%s\n", refused ? "refused as short" : outcome.problem.c_str());
        std::_Exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(loadWithLittleMemory(), testing::ExitedWithCode(0), "refused as short");
}

}  // namespace

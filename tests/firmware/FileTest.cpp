// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "platform/winapi/File.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace {

using fwtest::Bytes;

// Exercises CFile against real files in a temporary directory: what it refuses to open, what Read
// returns near the end, what it reports when nothing is open, and offsets above 4 GiB. Open and
// Seek report failure by returning false, Read by -1, and the text is then taken from LastError.
// GetLength is 0 whenever no file is open.
TEST(CFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.Path(), "it is a directory, not a file."},
        // Opening a FIFO for reading would wait for a writer; nobody writes here.
        {fifo, "it is a named pipe, not a file."},
        {"/dev/null", "it is a device, not a file."},
        {dir.File("missing.cvt"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        winapi::CFile file;
        EXPECT_FALSE(file.Open(c.path)) << c.path;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.LastError(), "Can't open " + c.path + ": " + c.reason);
        EXPECT_EQ(file.GetLength(), 0U);
    }
}

TEST(CFile, ReadsUpToTheEndAndSaysHowMuch) {
    TempDir dir;
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    winapi::CFile file;
    ASSERT_TRUE(file.Open(dir.Write("ten.bin", bytes))) << file.LastError();
    EXPECT_EQ(file.GetLength(), 10U);

    struct Case {
        std::uint64_t offset;
        std::size_t asked;
        std::int64_t got;
    };
    // The file has 10 bytes, so 4 asked at offset 8 give 2. Seeking to 25, past the end, still
    // succeeds, and the read there gives 0, not an error.
    const Case cases[] = {{0, 4, 4}, {8, 4, 2}, {10, 4, 0}, {25, 4, 0}, {3, 0, 0}, {0, 10, 10}};
    for (const Case& c : cases) {
        std::array<std::uint8_t, 16> buffer{};
        ASSERT_TRUE(file.Seek(c.offset)) << file.LastError();
        EXPECT_EQ(file.Read(buffer.data(), c.asked), c.got) << "at " << c.offset;
        for (std::int64_t i = 0; i < c.got; ++i) {
            EXPECT_EQ(buffer[i], bytes[c.offset + i]);
        }
    }
}

TEST(CFile, ReportsUseWithoutAnOpenFile) {
    winapi::CFile file;
    std::uint8_t byte = 0;
    EXPECT_FALSE(file.Seek(0));
    // -1 sets a failed read apart from the 0 that means the end of the file.
    EXPECT_EQ(file.Read(&byte, 1), -1);
    EXPECT_EQ(file.LastError(), "No file is open.");
}

TEST(CFile, ForgetsTheLengthWhenClosedOrWhenAnotherOpenFails) {
    TempDir dir;
    winapi::CFile file;
    ASSERT_TRUE(file.Open(dir.Write("a.bin", Bytes(100, 1))));
    // The failed Open also lets go of a.bin, so its length of 100 must not survive.
    EXPECT_FALSE(file.Open(dir.File("missing.bin")));
    EXPECT_EQ(file.GetLength(), 0U);
    ASSERT_TRUE(file.Open(dir.File("a.bin")));
    file.Close();
    EXPECT_EQ(file.GetLength(), 0U);
}

TEST(CFile, HandlesLengthsAndOffsetsBeyond32Bits) {
    TempDir dir;
    const std::string path = dir.File("sparse.bin");
    // 5 GiB + 17 cut to 32 bits would be 1 GiB + 17, which lies in the hole and reads as zeros
    // instead of the tail bytes.
    const std::uint64_t far = (5ULL << 30) + 17;
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::array<std::uint8_t, 3> tail = {0xA1, 0xB2, 0xC3};
        // Writing only at the far offset leaves a hole before it, so the file takes little disk
        // space where the file system supports holes.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(far)), 3);
        ::close(fd);
    }
    winapi::CFile file;
    ASSERT_TRUE(file.Open(path)) << file.LastError();
    EXPECT_EQ(file.GetLength(), far + 3);
    std::array<std::uint8_t, 8> buffer{};
    ASSERT_TRUE(file.Seek(far)) << file.LastError();
    // Eight bytes are asked for and three exist: a short count is right here too.
    ASSERT_EQ(file.Read(buffer.data(), buffer.size()), 3);
    EXPECT_EQ(buffer[0], 0xA1);
    EXPECT_EQ(buffer[2], 0xC3);
}

}  // namespace

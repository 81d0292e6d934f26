// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "firmware/Checksum.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace {

using fwtest::Bytes;

// Checks the 16-bit rotate step, and then the 32-bit image checksum against fixed values and
// against an independent tool. The checksum packs two 16-bit sums, each with its two bytes
// exchanged: the plain byte sum in the high half and the rotate-and-add sum in the low half. The
// last test takes both halves apart again and compares each with a sum made without the code under
// test.
TEST(RotateRight16, MovesBitZeroIntoBitFifteen) {
    struct Case {
        std::uint16_t value;
        std::uint16_t rotated;
    };
    const Case cases[] = {
        {0x0001, 0x8000}, {0x8000, 0x4000}, {0xFFFF, 0xFFFF}, {0x0000, 0x0000},
        {0x0003, 0x8001}, {0x0061, 0x8030}, {0x8092, 0x4049},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RotateRight16(c.value), c.rotated) << std::hex << "value 0x" << c.value;
    }
}

TEST(ImageChecksum, GivesTheWorkedExamplesAndZeroForZeroBytes) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t checksum;
    };
    // For "abc" the plain sum is 0x0126, stored as 0x2601. The rotated sum goes 0x0061, 0x8030 +
    // 0x62 = 0x8092, 0x4049 + 0x63 = 0x40AC, stored as 0xAC40.
    const Case cases[] = {
        {"abc", {0x61, 0x62, 0x63}, 0x2601AC40},
        {"one block of 0xFF, byte sum wrapped", Bytes(16384, 0xFF), 0x00C0DD61},
        {"empty", {}, 0},
        {"zero bytes", Bytes(50000, 0x00), 0},
        {"one byte", {0x01}, 0x01000100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageChecksumOf(c.bytes.data(), c.bytes.size()), c.checksum) << c.name;
    }
}

// coreutils' "sum -r" prints the same rotate-and-add sum, in decimal, as its first number.
TEST(ImageChecksum, RotatedSumAgreesWithBsdSum) {
    TempDir dir;
    const Bytes bytes = fwtest::RandomBytes(3 * 16384 + 1234, 7);
    const std::string path = dir.Write("random.bin", bytes);

    const ProgramRun sum = RunProgram("sum", {"-r", path});
    unsigned bsdSum = 0;
    const int fields = std::sscanf(sum.out.c_str(), "%u", &bsdSum);
    ASSERT_EQ(sum.exitCode, 0) << sum.err;
    ASSERT_EQ(fields, 1);

    const std::uint32_t checksum = ImageChecksumOf(bytes.data(), bytes.size());
    // The low half holds the rotated sum with its two bytes exchanged.
    const unsigned rotatedSum = ((checksum & 0xFF) << 8) | ((checksum >> 8) & 0xFF);
    EXPECT_EQ(rotatedSum, bsdSum);

    // Masking at each step keeps the sum modulo 65536, as the checksum's high half does.
    unsigned byteSum = 0;
    for (std::uint8_t b : bytes) {
        byteSum = (byteSum + b) & 0xFFFF;
    }
    EXPECT_EQ(checksum >> 16, ((byteSum & 0xFF) << 8) | (byteSum >> 8));
}

}  // namespace

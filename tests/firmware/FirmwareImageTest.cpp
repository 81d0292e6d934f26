// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "firmware/Checksum.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageMarker.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/LowMemoryLoad.h"
#include "tests/support/TempDir.h"

namespace {

using fwtest::Bytes;
using fwtest::Concat;
using fwtest::Cvt;
using fwtest::Exe;
using fwtest::Header;
using fwtest::MarkerBytes;
using fwtest::RandomBytes;

// Loads firmware images from updaters, which are searched for a marker, and from CVT files, which
// are measured by their length, and checks both the outcome and what is left in the FirmwareImage.
// Test files are built in memory, written to a temporary directory, opened as a CFile and passed
// to the loader through the Load helpers. An outcome carries either a result code, with a reason
// beside it when the load failed, or no code and a problem text. Several tests load into the same
// image more than once, because a failed load may keep, replace or drop parts of the earlier one.
// The last tests exercise the marker search alone, around its piece boundaries and at the end of
// the file.
enum class Container { Exe, Cvt };

// Both refusals come without a result code, so the tests recognise them by this exact text. The
// limit amounts to 255 * 16384 = 4177920 image bytes.
const std::string TooLarge =
    "Firmware is too large to flash: at most 255 blocks of 16384 bytes are allowed.";
// An image of no blocks would flash nothing and report success: refused, whatever it stores.
const std::string Empty = "Firmware is empty: its image holds no block of 16384 bytes to flash.";

// Taking an open file lets a test change the file or its descriptor between opening and loading.
Outcome Load(FirmwareImage& image, Container container, winapi::CFile& file) {
    return container == Container::Exe ? image.LoadFromExe(file) : image.LoadFromCvt(file);
}

Outcome Load(FirmwareImage& image, Container container, const std::string& path) {
    winapi::CFile file;
    if (!file.Open(path)) {
        // ASSERT_TRUE returns nothing and so can't be used in a function with a result. The
        // failure is recorded here and the caller goes on with a default Outcome.
        ADD_FAILURE() << file.LastError();
        return {};
    }
    return Load(image, container, file);
}

// Used in failure messages: the code's number, or the problem text when there is no code.
std::string Describe(const Outcome& outcome) {
    return outcome.code ? std::to_string(*outcome.code) : "no code: " + outcome.problem;
}

// The block table exists exactly with the image and every entry points at its block.
void ExpectBlockTableIntoImage(const FirmwareImage& image) {
    // A failed ASSERT leaves only this helper; the calling test carries on. The check also keeps
    // the code below from using a table without an image.
    ASSERT_EQ(image.blockTable != nullptr, image.imageBytes != nullptr);
    // Neither table nor image is a valid state, as after a failed first load, and leaves nothing
    // more to compare.
    if (!image.blockTable) {
        return;
    }
    EXPECT_EQ(image.imageSize, image.blockCount * FirmwareBlockSize);
    for (std::uint32_t i = 0; i < image.blockCount; ++i) {
        // Addresses are compared, not contents: the entries must be views into the image buffer
        // and not copies of the blocks.
        EXPECT_EQ(image.blockTable[i], image.imageBytes.get() + std::size_t{i} * FirmwareBlockSize)
            << "block " << i;
    }
}

Bytes Blocks(std::uint32_t count, std::uint32_t seed) {
    return RandomBytes(std::size_t{count} * FirmwareBlockSize, seed);
}

std::uint32_t ChecksumOf(const Bytes& bytes) {
    return ImageChecksumOf(bytes.data(), bytes.size());
}

// The 32-bit value with its two halves exchanged, and read in the wrong byte order.
std::uint32_t HalvesExchanged(std::uint32_t v) {
    // 0x2601AC40 becomes 0xAC402601.
    return (v << 16) | (v >> 16);
}
// 0x2601AC40 becomes 0x40AC0126.
std::uint32_t BytesReversed(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Works on its own copy, so the caller's bytes stay whole. A size above the current one would pad
// with zeros instead of cutting.
Bytes Truncated(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The file is put together by hand, without the Exe helper, so that the layout is pinned
// independently of it: marker at 0, 36-byte header at 8, checksum at 56, size at 60, image from 64
// on.
TEST(FirmwareImage, UpdaterWithMarkerAtZeroHasItsFieldsAtFixedOffsets) {
    const Bytes image = Blocks(1, 1);
    Bytes file(64, 0);
    std::copy(ImageMarker.begin(), ImageMarker.end(), file.begin());
    const Bytes header = Header("BENQ DVD DD DW1640", "BSLB");
    std::copy(header.begin(), header.end(), file.begin() + 8);
    const std::uint32_t checksum = ChecksumOf(image);
    for (int i = 0; i < 4; ++i) {
        // The checksum is stored most significant byte first: i = 0 shifts by 24, i = 3 by 0. The
        // size field below has the opposite order.
        file[56 + i] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
    }
    // The size field starts at offset 60, so offset 61 holds its second byte: 0x40 * 256 = 16384.
    // The other three bytes stay zero.
    file[61] = 0x40;  // 16384, least significant byte first
    file.insert(file.end(), image.begin(), image.end());

    TempDir dir;
    FirmwareImage loaded;
    const Outcome outcome = Load(loaded, Container::Exe, dir.Write("zero.exe", file));
    ASSERT_EQ(outcome.code, result::FirmwareLoaded) << Describe(outcome);
    EXPECT_EQ(loaded.ModelText(), "BENQ DVD DD DW1640");
    EXPECT_EQ(loaded.VersionText(), "BSLB");
    EXPECT_EQ(loaded.headerSize, 36U);
    EXPECT_EQ(loaded.imageSize, 16384U);
    EXPECT_EQ(loaded.blockCount, 1U);
    EXPECT_EQ(loaded.storedChecksum, checksum);
    EXPECT_EQ(std::memcmp(loaded.imageBytes.get(), image.data(), image.size()), 0);
}

// One file and what loading it must give. A case without a code expects its problem text instead;
// the last two fields are looked at only after a successful load.
struct LoadCase {
    const char* name;
    Container container;
    Bytes file;
    std::optional<ResultCode> code;
    std::string problem;           // when there is no code
    std::uint32_t blockCount = 0;  // when loaded
    std::string model = {};        // when loaded and not empty
};

void RunLoadCases(const std::vector<LoadCase>& cases) {
    TempDir dir;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh image for each case keeps one load from hiding what another left behind.
        FirmwareImage image;
        const Outcome outcome =
            Load(image, c.container,
                 dir.Write(c.container == Container::Exe ? "f.exe" : "f.cvt", c.file));
        EXPECT_EQ(outcome.code, c.code) << Describe(outcome);
        // Compared for coded outcomes too: those must leave the problem text empty.
        EXPECT_EQ(outcome.problem, c.problem);
        ExpectBlockTableIntoImage(image);
        if (outcome.Loaded()) {
            EXPECT_EQ(image.blockCount, c.blockCount);
            // Sums the bytes now in memory again, so a load that reported success with wrong or
            // shifted bytes is caught here.
            EXPECT_EQ(image.ComputeChecksum(), image.storedChecksum);
            if (!c.model.empty()) {
                EXPECT_EQ(image.ModelText(), c.model);
            }
        }
    }
}

TEST(FirmwareImage, LoadsUpdatersByTheirFirstMarkerAndSizeField) {
    const Bytes block = Blocks(1, 2);
    const Bytes noMarker = RandomBytes(50000, 3);
    const Bytes first = Exe({.header = Header("FIRST", "1111"), .image = block});
    const Bytes second = Exe({.header = Header("SECOND", "2222"), .image = Blocks(2, 4)});
    const std::uint32_t c = ChecksumOf(block);
    const auto E = Container::Exe;
    // Sizes 16383 and 16385 lie on either side of one block and neither is rounded. Size 0 is
    // refused as empty whatever checksum is stored, so the emptiness check comes before the
    // comparison of sums. The cases with altered checksums show that the field has one accepted
    // byte order. 255 and 256 blocks lie on either side of the limit.
    RunLoadCases({
        {"marker at 0", E, Exe({.image = block}), result::FirmwareLoaded, "", 1,
         "BENQ DVD DD DW1640"},
        {"two markers: the first counts", E, Concat({first, second}), result::FirmwareLoaded, "", 1,
         "FIRST"},
        {"two markers: a broken first one is not passed over", E,
         Concat({Exe({.image = Truncated(block, 16383)}), second}), result::CannotLoad, ""},
        {"marker after other bytes", E, Exe({.prefix = noMarker, .image = Blocks(2, 5)}),
         result::FirmwareLoaded, "", 2},
        {"empty file", E, {}, result::NoFirmware, ""},
        {"no marker", E, noMarker, result::NoFirmware, ""},
        {"file of exactly the marker", E, MarkerBytes(), result::NoFirmware, ""},
        {"only marker forms the last 8 bytes", E, Concat({noMarker, MarkerBytes()}),
         result::NoFirmware, ""},
        // Found at the last offset tried; the header would start at the last byte.
        {"only marker followed by one byte", E, Concat({noMarker, MarkerBytes(), {1}}),
         result::CannotLoad, ""},
        {"size 0, stored 00 00 00 00", E, Exe({.stored = 0}), std::nullopt, Empty},
        {"size 0, other stored value", E, Exe({.stored = 1}), std::nullopt, Empty},
        {"size 16383", E, Exe({.image = Truncated(block, 16383)}), result::CannotLoad, ""},
        {"size 16385", E, Exe({.image = Concat({block, {7}})}), result::CannotLoad, ""},
        {"size 32768", E, Exe({.image = Blocks(2, 6)}), result::FirmwareLoaded, "", 2},
        {"checksum mismatch", E, Exe({.image = block, .stored = c + 1}), result::ChecksumMismatch,
         ""},
        {"stored checksum with halves exchanged", E,
         Exe({.image = block, .stored = HalvesExchanged(c)}), result::ChecksumMismatch, ""},
        {"stored checksum read least significant first", E,
         Exe({.image = block, .stored = BytesReversed(c)}), result::ChecksumMismatch, ""},
        {"255 blocks", E, Exe({.image = Blocks(255, 7)}), result::FirmwareLoaded, "", 255},
        {"256 blocks", E, Exe({.image = Blocks(256, 8)}), std::nullopt, TooLarge},
    });
}

TEST(FirmwareImage, RefusesUpdatersWhoseFieldsOrImageRunPastTheEnd) {
    const Bytes block = Blocks(1, 9);
    const Bytes head = Concat({RandomBytes(100, 10), MarkerBytes()});
    const Bytes good = Exe({.prefix = RandomBytes(100, 10), .image = block});
    // The offset just behind the marker, 100 + 8 = 108, from which the fields are counted: header
    // at m, checksum at m + 48, size at m + 52, image at m + 56. Cutting at m + 50 or m + 54
    // therefore splits the checksum or the size field in half.
    const std::size_t m = head.size();
    const auto E = Container::Exe;
    // The sizes in the last three cases are whole numbers of blocks: 0xFFFFC000 is 262143 of them.
    // They pass the block rule and fail because the bytes are not there. 256 blocks with one
    // present gives CannotLoad and not the too-large text, so the end of the file is checked
    // before the limit.
    RunLoadCases({
        {"header cut short", E, Truncated(good, m + 20), result::CannotLoad, ""},
        {"header ends the file", E, Truncated(good, m + 36), result::CannotLoad, ""},
        {"checksum field cut short", E, Truncated(good, m + 50), result::CannotLoad, ""},
        {"size field cut short", E, Truncated(good, m + 54), result::CannotLoad, ""},
        {"image one byte short", E, Truncated(good, good.size() - 1), result::CannotLoad, ""},
        {"size asks for a second block that is not there", E,
         Exe({.image = block, .sizeField = 2 * FirmwareBlockSize}), result::CannotLoad, ""},
        {"size asks for nearly 4 GiB", E, Exe({.image = block, .sizeField = 0xFFFFC000}),
         result::CannotLoad, ""},
        {"size of 256 blocks with one present", E,
         Exe({.image = block, .sizeField = 256 * FirmwareBlockSize}), result::CannotLoad, ""},
    });
}

// The image size follows from the file's length: 36 header bytes and 4 checksum bytes are taken
// off, so 16424 bytes leave 16384, one block.
TEST(FirmwareImage, LoadsCvtFilesByTheirLength) {
    const Bytes header = Header("BENQ DVD DD DW1650", "BCIC");
    const Bytes block = Blocks(1, 11);
    const std::uint32_t c = ChecksumOf(block);
    const auto C = Container::Cvt;
    // XOR with 0x00010000 changes one bit in the high half alone, so a loader that compared just
    // the low half would accept that file.
    std::vector<LoadCase> cases = {
        {"40 bytes, stored 00 00 00 00", C, Cvt(header, {}), std::nullopt, Empty},
        {"40 bytes, other stored value", C, Cvt(header, {}, 0x00000100), std::nullopt, Empty},
        {"16424 bytes: one block", C, Cvt(header, block), result::FirmwareLoaded, "", 1},
        {"16425 bytes", C, Cvt(header, Concat({block, {0}})), result::CannotLoad, ""},
        {"16423 bytes", C, Cvt(header, Truncated(block, 16383)), result::CannotLoad, ""},
        {"checksum mismatch", C, Cvt(header, block, c ^ 0x00010000), result::ChecksumMismatch, ""},
        {"stored checksum with halves exchanged", C, Cvt(header, block, HalvesExchanged(c)),
         result::ChecksumMismatch, ""},
        {"stored checksum read least significant first", C, Cvt(header, block, BytesReversed(c)),
         result::ChecksumMismatch, ""},
        {"255 blocks", C, Cvt(header, Blocks(255, 12)), result::FirmwareLoaded, "", 255},
        {"256 blocks", C, Cvt(header, Blocks(256, 13)), std::nullopt, TooLarge},
    };
    // Shorter than header and checksum: never a whole number of blocks, and nothing may be read
    // before the start of the file.
    for (std::size_t size : {0, 1, 2, 3, 4, 20, 35, 36, 39}) {
        // With a length of 39, taking off 40 in unsigned arithmetic would wrap to a huge size
        // instead of going below zero.
        cases.push_back({"short file", C, RandomBytes(size, 14), result::CannotLoad, ""});
    }
    RunLoadCases(cases);
}

// Eight lower-case digits with leading zeros, so 0x1F gives 0000001f. The buffer holds the digits
// and the terminating zero.
std::string Hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// Beside its code, a failed load says what in the file made it fail, with the numbers a user
// needs to tell a cut download from a file that is not firmware.
TEST(FirmwareImage, AFailedLoadSaysWhyBesideItsCode) {
    const Bytes block = Blocks(1, 30);
    const std::uint32_t c = ChecksumOf(block);
    const Bytes good = Exe({.image = block});  // the marker ends at offset 8
    // The reason is compared word for word, so a change of wording in the loader has to be made
    // here as well.
    struct Case {
        const char* name;
        Container container;
        Bytes file;
        ResultCode code;
        std::string reason;
    };
    // The numbers in the texts come from the file. A marker ending at 8 puts the checksum field at
    // 8 + 48 = 56 and the size field at 60. The CVT with a 4960-byte image is 5000 bytes long, and
    // its text names the image's length, not the file's. A 37-byte CVT holds a whole header but no
    // whole checksum, a 20-byte one not even the header, and the two get different reasons.
    const Case cases[] = {
        {"no marker", Container::Exe, RandomBytes(5000, 31), result::NoFirmware,
         "no BENQ2 marker in the file's 5000 bytes"},
        {"size field not whole blocks", Container::Exe, Exe({.image = Bytes(4960, 1), .stored = 0}),
         result::CannotLoad,
         "the size field asks for 4960 bytes, which is not a whole number of 16384-byte blocks"},
        {"size field past the end", Container::Exe,
         Exe({.image = Bytes(4096, 0), .sizeField = 1048576}), result::CannotLoad,
         "the size field asks for 1048576 bytes, 4096 follow"},
        {"header cut short", Container::Exe, Truncated(good, 30), result::CannotLoad,
         "the 36-byte header at offset 8 reaches past the end of the file (30 bytes)"},
        {"checksum field cut short", Container::Exe, Truncated(good, 58), result::CannotLoad,
         "the checksum field at offset 56 reaches past the end of the file (58 bytes)"},
        {"size field cut short", Container::Exe, Truncated(good, 62), result::CannotLoad,
         "the size field at offset 60 reaches past the end of the file (62 bytes)"},
        {"checksum mismatch", Container::Exe, Exe({.image = block, .stored = c ^ 1}),
         result::ChecksumMismatch,
         "the image sums to " + Hex8(c) + ", the file stores " + Hex8(c ^ 1)},
        {"CVT image not whole blocks", Container::Cvt, Cvt(Header("M", "V"), Bytes(4960, 0)),
         result::CannotLoad, "4960 bytes is not a whole number of 16384-byte blocks"},
        {"CVT shorter than header and checksum", Container::Cvt, RandomBytes(37, 32),
         result::CannotLoad,
         "the file has 37 bytes, fewer than a 36-byte header and a 4-byte checksum"},
        {"CVT shorter than its header", Container::Cvt, RandomBytes(20, 33), result::CannotLoad,
         "the 36-byte header at offset 0 reaches past the end of the file (20 bytes)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareImage image;
        const Outcome outcome =
            Load(image, c.container,
                 dir.Write(c.container == Container::Exe ? "why.exe" : "why.cvt", c.file));
        EXPECT_EQ(outcome.code, c.code) << Describe(outcome);
        EXPECT_EQ(outcome.reason, c.reason);
    }

    // A success has nothing to explain.
    FirmwareImage image;
    EXPECT_EQ(Load(image, Container::Exe, dir.Write("good.exe", good)).reason, "");
}

TEST(FirmwareImage, TextsEndAtTheFirstZeroByteWithinTheirField) {
    struct Case {
        const char* name;
        std::string model;    // 24 bytes
        std::string version;  // 4 bytes
        std::string modelText;
        std::string versionText;
    };
    // Fills the model field to its last byte, so no zero ends the text. Reading on would run into
    // the version that follows directly.
    const std::string full24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
    // Texts with a zero inside are built with an explicit length, since a plain literal would end
    // at that zero. "1\0" and "23" are separate literals because \023 in one piece is a single
    // octal escape.
    const Case cases[] = {
        {"no zero byte in either field", full24, "1234", full24, "1234"},
        {"byte 0 zero", std::string("\0BCD", 4) + std::string(20, 'x'), "V1.0", "", "V1.0"},
        {"byte 24 zero", "DW1640",
         std::string("\0"
                     "BCD",
                     4),
         "DW1640", ""},
        {"zero in the middle", std::string("AB\0CD", 5) + std::string(19, 'y'),
         std::string("1\0"
                     "23",
                     4),
         "AB", "1"},
        {"spaces kept, bytes above 0x7F kept", "  BENQ \xE9\xFF  ", "B\x80 ", "  BENQ \xE9\xFF  ",
         "B\x80 "},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes header(c.model.begin(), c.model.end());
        // Pads a short model with zeros to its 24 bytes: DW1640 gets 18 of them. The version is
        // padded to 4 bytes in the same way below.
        header.resize(24, 0);
        header.insert(header.end(), c.version.begin(), c.version.end());
        header.resize(28, 0);
        header.resize(36, 'Z');  // the uninterpreted bytes follow without a zero
        FirmwareImage image;
        const Outcome outcome =
            Load(image, Container::Cvt, dir.Write("t.cvt", Cvt(header, Blocks(1, 2))));
        ASSERT_TRUE(outcome.Loaded()) << Describe(outcome);
        EXPECT_EQ(image.ModelText(), c.modelText);
        EXPECT_EQ(image.VersionText(), c.versionText);
    }
}

TEST(FirmwareImage, BlockTablePointsIntoTheOneImageBuffer) {
    const Bytes image = Blocks(2, 15);
    TempDir dir;
    FirmwareImage loaded;
    ASSERT_TRUE(Load(loaded, Container::Exe, dir.Write("two.exe", Exe({.image = image}))).Loaded());
    ASSERT_EQ(loaded.blockCount, 2U);
    EXPECT_EQ(loaded.blockTable[1], loaded.imageBytes.get() + 16384);
    // The pointer alone would not show that the second block's own bytes were read to that place.
    EXPECT_EQ(std::memcmp(loaded.blockTable[1], image.data() + 16384, 16384), 0);
}

// What each kind of failed load leaves behind, after a good load.
TEST(FirmwareImage, FailedLoadsReplaceOnlyWhatTheyReached) {
    TempDir dir;
    const Bytes good = Blocks(2, 16);
    // The same image goes through all the loads below, so their order matters: each step starts
    // from what the one before it left.
    FirmwareImage image;
    ASSERT_TRUE(Load(image, Container::Exe,
                     dir.Write("good.exe", Exe({.header = Header("GOOD", "G001"), .image = good})))
                    .Loaded());
    // Kept as a plain address to show that the buffer was not replaced, even by one with equal
    // contents. The mismatch load further down releases this buffer, so expectGoodImage holds only
    // before that load.
    const std::uint8_t* goodBytes = image.imageBytes.get();
    const ImageChecksum goodChecksum = image.storedChecksum;

    auto expectGoodImage = [&] {
        EXPECT_EQ(image.imageBytes.get(), goodBytes);
        EXPECT_EQ(image.imageSize, good.size());
        EXPECT_EQ(image.storedChecksum, goodChecksum);
        ExpectBlockTableIntoImage(image);
    };

    // No marker: nothing changes, the header copy neither.
    EXPECT_EQ(Load(image, Container::Exe, dir.Write("none.exe", RandomBytes(1000, 17))).code,
              result::NoFirmware);
    EXPECT_EQ(image.ModelText(), "GOOD");
    expectGoodImage();

    // Size rule, size past the end, too many blocks: the header is replaced, the image is not.
    const Bytes block = Blocks(1, 18);
    // Each file carries its own model name, which shows how far its load came. The sizes are 100
    // bytes, 32768 asked with 16384 present, and 256 blocks. All three are turned down after the
    // header was copied and before the image buffer is touched.
    const std::vector<std::pair<Bytes, std::string>> refused = {
        {Exe({.header = Header("SIZE", "S"), .image = Truncated(block, 100)}), "SIZE"},
        {Exe({.header = Header("PAST", "P"), .image = block, .sizeField = 0x8000}), "PAST"},
        {Exe({.header = Header("HUGE", "H"), .image = Blocks(256, 19)}), "HUGE"},
    };
    for (const auto& [file, model] : refused) {
        SCOPED_TRACE(model);
        EXPECT_FALSE(Load(image, Container::Exe, dir.Write("bad.exe", file)).Loaded());
        EXPECT_EQ(image.ModelText(), model);
        expectGoodImage();
    }

    // A header cut short is not kept at all.
    EXPECT_EQ(Load(image, Container::Cvt, dir.Write("short.cvt", RandomBytes(20, 20))).code,
              result::CannotLoad);
    // The header of the load before, HUGE, is gone as well: an incomplete read leaves null instead
    // of old bytes.
    EXPECT_EQ(image.headerBytes, nullptr);
    EXPECT_EQ(image.ModelText(), "");
    expectGoodImage();

    // A checksum mismatch has taken the new image in, but not its stored checksum.
    EXPECT_EQ(Load(image, Container::Cvt,
                   dir.Write("mismatch.cvt", Cvt(Header("MISS", "M"), block, 12345)))
                  .code,
              result::ChecksumMismatch);
    // 16384 bytes now, where the good image had 32768.
    EXPECT_EQ(image.imageSize, block.size());
    EXPECT_EQ(std::memcmp(image.imageBytes.get(), block.data(), block.size()), 0);
    // The stored checksum still belongs to the earlier image, so after a mismatch it does not
    // describe the bytes in memory.
    EXPECT_EQ(image.storedChecksum, goodChecksum);
    ExpectBlockTableIntoImage(image);

    // Drops the header too, unlike the failed loads above that kept or replaced it.
    image.ResetImage();
    EXPECT_EQ(image.imageBytes, nullptr);
    EXPECT_EQ(image.blockTable, nullptr);
    EXPECT_EQ(image.headerBytes, nullptr);
    EXPECT_FALSE(image.firmwareLoaded);
}

// Files longer than 32-bit offsets reach: a CVT of 4 GiB + 40 bytes would otherwise wrap to an
// empty image whose zero checksum matches.
TEST(FirmwareImage, RefusesFilesLongerThan32BitOffsets) {
    TempDir dir;
    // 4294967336 bytes, whose low 32 bits are 40: exactly a CVT header and checksum with no image
    // between them.
    const std::uint64_t length = (1ULL << 32) + 40;
    struct Case {
        Container container;
        Bytes start;
    };
    // The updater has a valid marker and a size field of 0. Were its length not checked first, it
    // would be refused as empty, without a code.
    const Case cases[] = {{Container::Cvt, Header("BIG", "B")},
                          {Container::Exe, Exe({.stored = 0})}};
    for (const Case& c : cases) {
        const std::string path = dir.Write("big", c.start);
        // Growing the file this way adds zeros without writing 4 GiB of data.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
        FirmwareImage image;
        const Outcome outcome = Load(image, c.container, path);
        EXPECT_EQ(outcome.code, result::CannotLoad) << Describe(outcome);
        EXPECT_EQ(outcome.reason,
                  "the file has 4294967336 bytes; firmware files are smaller than 4 GiB");
        EXPECT_EQ(image.imageBytes, nullptr);
    }
}

// The descriptor number that the open CFile reads through.
int DescriptorOf(const std::string& path) {
    // The links under /proc/self/fd name resolved paths, so the given path is resolved before
    // comparing. A temporary directory reached through a link would otherwise never match.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        return -1;
    }
    // Stays -1 when no descriptor matches. If several did, the last one listed would win, so the
    // file should be open just once when this is called.
    int found = -1;
    DIR* fds = opendir("/proc/self/fd");
    // When the directory can't be opened, the loop ends at once.
    while (dirent* entry = fds ? readdir(fds) : nullptr) {
        // readlink adds no terminating zero. The zeroed buffer and the size less one supply it.
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::strcmp(target, resolved) == 0) {
            found = std::atoi(entry->d_name);
        }
    }
    if (fds) {
        closedir(fds);
    }
    return found;
}

// A failing disk is played by putting a directory (reads fail) or a pipe (seeks fail) behind the
// open file's descriptor. A large updater is searched by several readers at once.
TEST(FirmwareImage, FileErrorsEndTheLoadWithTheirCauseAndNoDanglingImage) {
    TempDir dir;
    const Bytes block = Blocks(1, 21);
    const std::string exe = dir.Write("fw.exe", Exe({.image = block}));
    // Puts the marker behind 20 pieces of the search. The filler is the marker's first byte, so
    // each of its positions looks like a possible start.
    const std::string largeExe =
        dir.Write("large.exe", Exe({.prefix = Bytes(20 * MarkerSearchPiece, 'B'), .image = block}));
    const std::string cvt = dir.Write("fw.cvt", Cvt(Header("CVT", "C"), block));
    struct Case {
        const char* name;
        Container container;
        std::string path;
        bool breakSeek;
        std::string problem;
    };
    // A directory can be positioned but not read, and a pipe can't be positioned, which gives the
    // two system messages. These failures carry a problem text and no code, because they say
    // nothing about the firmware itself.
    const Case cases[] = {
        {"updater, read fails", Container::Exe, exe, false,
         "Can't read " + exe + ": Is a directory."},
        {"updater, seek fails", Container::Exe, exe, true,
         "Can't seek in " + exe + ": Illegal seek."},
        {"large updater, read fails", Container::Exe, largeExe, false,
         "Can't read " + largeExe + ": Is a directory."},
        {"large updater, seek fails", Container::Exe, largeExe, true,
         "Can't seek in " + largeExe + ": Illegal seek."},
        {"CVT, read fails", Container::Cvt, cvt, false, "Can't read " + cvt + ": Is a directory."},
        {"CVT, seek fails", Container::Cvt, cvt, true, "Can't seek in " + cvt + ": Illegal seek."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareImage image;
        // A good load first, so that there is an earlier image to lose.
        ASSERT_TRUE(Load(image, c.container, c.path).Loaded());
        const std::uint8_t* before = image.imageBytes.get();

        winapi::CFile file;
        ASSERT_TRUE(file.Open(c.path));
        // Looked up after Open and before dup2: afterwards the number no longer leads to this
        // path.
        const int fd = DescriptorOf(c.path);
        ASSERT_GE(fd, 0);
        int pipeEnds[2] = {-1, -1};
        int breaker = -1;
        if (c.breakSeek) {
            ASSERT_EQ(pipe(pipeEnds), 0);
            breaker = pipeEnds[0];
        } else {
            breaker = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        }
        // The number stays the same while the open file behind it is exchanged, so CFile carries
        // on without noticing.
        ASSERT_GE(dup2(breaker, fd), 0);

        const Outcome outcome = Load(image, c.container, file);
        EXPECT_EQ(outcome.code, std::nullopt) << Describe(outcome);
        EXPECT_EQ(outcome.problem, c.problem);
        // The load fails before the old image is released, so the same buffer must still be there.
        // In the shrinking-file test the failure comes later and the image is lost.
        EXPECT_EQ(image.imageBytes.get(), before);
        ExpectBlockTableIntoImage(image);
        ::close(breaker);
        // The read end was closed as breaker; the write end is left. The copy that dup2 placed at
        // fd is a descriptor of its own and is not affected.
        if (c.breakSeek) {
            ::close(pipeEnds[1]);
        }
    }
}

// A file that shrinks after it was opened: the image read comes back short after the old image
// was released, and nothing points at either. The image is larger than one piece of the marker
// search, so that the search still finds the marker in what is left.
TEST(FirmwareImage, FileThatShrinksWhileLoadingLeavesNoImage) {
    TempDir dir;
    const Bytes block = Blocks(10, 22);
    // 163840 - 30000 leaves 133840 bytes. This stops the test if the piece size ever grows past
    // that, when the marker might no longer be found.
    ASSERT_GT(block.size() - 30000, MarkerSearchPiece);
    const std::vector<std::pair<Container, Bytes>> cases = {
        {Container::Exe, Exe({.image = block})},
        {Container::Cvt, Cvt(Header("CVT", "C"), block)},
    };
    for (const auto& [container, bytes] : cases) {
        SCOPED_TRACE(container == Container::Exe ? "updater" : "CVT");
        const std::string path = dir.Write("shrinking", bytes);
        FirmwareImage image;
        ASSERT_TRUE(Load(image, container, path).Loaded());

        winapi::CFile file;
        ASSERT_TRUE(file.Open(path));
        // Cut between opening and loading: the loader's size checks go by the length known at
        // opening and pass, and the shortage shows when the image is read.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() - 30000)), 0);
        const Outcome outcome = Load(image, container, file);
        // Too few bytes is a coded outcome, unlike a read that fails with a system error.
        EXPECT_EQ(outcome.code, result::CannotLoad) << Describe(outcome);
        EXPECT_EQ(image.imageBytes, nullptr);
        EXPECT_EQ(image.blockTable, nullptr);
        EXPECT_EQ(image.blockCount, 0U);
        // Without an image the sum is 0 and the null buffer is not read.
        EXPECT_EQ(image.ComputeChecksum(), 0U);
    }
}

// The address space is limited in a child process, so that the image buffer cannot be had.
TEST(FirmwareImageDeathTest, RunningOutOfMemoryIsToldInWords) {
    TempDir dir;
    // 255 blocks is the largest image allowed, so the size limit does not refuse it before memory
    // is asked for.
    const std::string path = dir.Write("big.cvt", Cvt(Header("BIG", "B"), Blocks(255, 23)));
    // Judges the result of the load: the problem text without a code, no image and no table. The
    // header must be present, since it is read before the image buffer is requested.
    const LoadVerdict refusedCleanly = [](const Outcome& outcome, const FirmwareImage& image) {
        const bool told =
            !outcome.code && outcome.problem == "Not enough memory to load the firmware.";
        const bool empty = !image.imageBytes && !image.blockTable && image.headerBytes;
        return told && empty;
    };
    // Passes only if the child exits with 0 and its error output contains the words "refused
    // cleanly".
    EXPECT_EXIT(
        LoadWithLittleMemory(path, &FirmwareImage::LoadFromCvt, refusedCleanly, "refused cleanly"),
        testing::ExitedWithCode(0), "refused cleanly");
}

TEST(FindImageMarker, FindsTheFirstMarkerAcrossPieceBoundaries) {
    const std::size_t piece = MarkerSearchPiece;
    // Two whole pieces and a shorter third one, so there are two boundaries to cross and a partial
    // last read.
    const std::size_t length = 2 * piece + 1000;
    struct Case {
        std::vector<std::size_t> markers;
        std::uint32_t found;
    };
    // The expected offset is the end of the marker, its start + 8; a hit is thus at least 8, and 0
    // is free to mean none. A marker at piece - 7 has seven bytes before the boundary and one
    // behind it, at piece - 1 the other way round. With two markers the lower offset wins, not the
    // one listed first: piece - 2 gives piece + 6.
    const Case cases[] = {
        {{0}, 8},
        {{piece - 8}, piece},
        {{piece - 7}, piece + 1},
        {{piece - 4}, piece + 4},
        {{piece - 1}, piece + 7},
        {{piece}, piece + 8},
        {{2 * piece - 3}, 2 * piece + 5},
        {{length - 9}, length - 1},
        {{length - 8}, 0},
        {{piece + 100, piece - 2}, piece + 6},
        {{}, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Near misses everywhere: the marker's first seven bytes followed by a wrong one.
        Bytes bytes(length, 0);
        const Bytes nearMiss = {0x42, 0x45, 0x4E, 0x51, 0x32, 0, 0, 1};
        // The odd step shifts the near misses against any even alignment. They are written before
        // the real markers, which must not be overwritten.
        for (std::size_t at = 3; at + 8 <= length; at += 4099) {
            std::copy(nearMiss.begin(), nearMiss.end(), bytes.begin() + at);
        }
        for (std::size_t at : c.markers) {
            std::copy(ImageMarker.begin(), ImageMarker.end(), bytes.begin() + at);
        }
        winapi::CFile file;
        ASSERT_TRUE(file.Open(dir.Write("search.bin", bytes)));
        const MarkerSearch search = FindImageMarker(file);
        // Finding no marker is still a completed search; the offset of 0 tells it apart from a
        // hit.
        EXPECT_EQ(search.result, ReadResult::Done);
        EXPECT_EQ(search.offset, c.found)
            << "first marker at " << (c.markers.empty() ? 0 : c.markers[0]);
    }
}

// Every place of one marker in small files: found exactly when its last byte is not the file's.
TEST(FindImageMarker, FindsAMarkerAtAnyOffsetThatEndsBeforeTheLastByte) {
    TempDir dir;
    // Starts at 8, the shortest file that can hold the marker at all, where it is never reported
    // because nothing follows it.
    for (std::size_t length = 8; length <= 40; ++length) {
        for (std::size_t at = 0; at + 8 <= length; ++at) {
            Bytes bytes(length, 0x42);  // 'B', the marker's first byte, everywhere else
            std::copy(ImageMarker.begin(), ImageMarker.end(), bytes.begin() + at);
            winapi::CFile file;
            ASSERT_TRUE(file.Open(dir.Write("small.bin", bytes)));
            const MarkerSearch search = FindImageMarker(file);
            // In a file of 20 bytes a marker at 11 ends at 19 and is found there. At 12 it ends at
            // 20, the end of the file, which leaves no byte for a header and gives 0.
            const std::uint32_t expected = at + 8 < length ? at + 8 : 0;
            EXPECT_EQ(search.offset, expected) << "marker at " << at << " of " << length;
        }
    }
}

}  // namespace

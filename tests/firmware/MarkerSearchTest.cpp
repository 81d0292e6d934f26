// SPDX-License-Identifier: GPL-3.0-or-later
// The marker search against the rule it must follow: try every offset from 0 up, one byte apart,
// and take the first whose 8 bytes are the marker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "firmware/ImageMarker.h"
#include "firmware/MarkerScan.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace {

using fwtest::Bytes;
using fwtest::RandomBytes;

// The first offset p with p + 8 <= size at which the marker lies, or size.
std::size_t FirstMarkerByByte(const Bytes& bytes, std::size_t size) {
    for (std::size_t p = 0; p + ImageMarker.size() <= size; ++p) {
        if (std::equal(ImageMarker.begin(), ImageMarker.end(), bytes.begin() + p)) {
            return p;
        }
    }
    return size;
}

// The offset after the first marker that ends before the file's last byte, or 0.
std::uint32_t ExpectedSearch(const Bytes& file) {
    if (file.size() <= ImageMarker.size()) {
        return 0;
    }
    const std::size_t p = FirstMarkerByByte(file, file.size() - 1);
    return p == file.size() - 1 ? 0 : static_cast<std::uint32_t>(p + ImageMarker.size());
}

Bytes Repeated(const Bytes& pattern, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = pattern[i % pattern.size()];
    }
    return bytes;
}

void PutMarker(Bytes& bytes, std::size_t at) {
    std::copy(ImageMarker.begin(), ImageMarker.end(), bytes.begin() + at);
}

// The fillers that cost a search most: the marker's first byte everywhere, its halves, its first
// seven bytes over and over (each a near miss), and bytes with no pattern.
struct Filler {
    const char* name;
    std::function<Bytes(std::size_t)> make;
};
const Filler fillers[] = {
    {"all B", [](std::size_t n) { return Bytes(n, 'B'); }},
    {"BBBB2222",
     [](std::size_t n) {
         return Repeated({'B', 'B', 'B', 'B', '2', '2', '2', '2'}, n);
     }},
    {"BENQ2\\0\\0",
     [](std::size_t n) {
         return Repeated({'B', 'E', 'N', 'Q', '2', 0, 0}, n);
     }},
    {"near miss in the last byte",
     [](std::size_t n) {
         return Repeated({'B', 'E', 'N', 'Q', '2', 0, 0, 1}, n);
     }},
    {"zeros", [](std::size_t n) { return Bytes(n, 0); }},
    {"random", [](std::size_t n) { return RandomBytes(n, 7); }},
};

// Every variant the processor can run, on every filler, at every length up to a few vector
// widths, with one marker at every offset and with none.
TEST(MarkerScan, EveryVariantFindsTheFirstMarkerAsTheByteByByteRule) {
    for (const NamedMarkerScan& variant : AvailableMarkerScans()) {
        for (const Filler& filler : fillers) {
            SCOPED_TRACE(std::string(variant.name) + ", " + filler.name);
            for (std::size_t size = 0; size <= 100; ++size) {
                const Bytes plain = filler.make(size);
                ASSERT_EQ(variant.scan(plain.data(), size), FirstMarkerByByte(plain, size))
                    << "no marker placed, size " << size;
                for (std::size_t at = 0; at + ImageMarker.size() <= size; ++at) {
                    Bytes bytes = plain;
                    PutMarker(bytes, at);
                    // A second, later marker must not be the one reported.
                    if (at + 2 * ImageMarker.size() <= size) {
                        PutMarker(bytes, size - ImageMarker.size());
                    }
                    ASSERT_EQ(variant.scan(bytes.data(), size), FirstMarkerByByte(bytes, size))
                        << "marker at " << at << " of " << size;
                }
            }
        }
    }
}

TEST(MarkerScan, ThePortableVariantIsAlwaysThere) {
    const std::vector<NamedMarkerScan> variants = AvailableMarkerScans();
    ASSERT_FALSE(variants.empty());
    EXPECT_EQ(std::string(variants.back().name), "portable");
}

// Files large enough to be searched on several threads: markers on both sides of piece edges,
// a late marker behind an early one (a later piece may be searched first), a marker in the last
// 8 bytes, which does not count.
TEST(FindImageMarker, LargeFilesGiveTheFirstMarkerAsTheByteByByteRule) {
    const std::size_t piece = MarkerSearchPiece;
    const std::size_t length = 23 * piece + 5;
    struct Case {
        const char* name;
        std::vector<std::size_t> markers;
    };
    const Case cases[] = {
        {"none", {}},
        {"at 0", {0}},
        {"ends at the first piece's edge", {piece - 8}},
        {"across the first piece's edge", {piece - 7}},
        {"across a late edge", {17 * piece - 3}},
        {"starts at a piece's edge", {9 * piece}},
        {"early and late", {20 * piece + 1, 2 * piece + 11}},
        {"late ones only, the lowest first", {22 * piece - 1, 21 * piece + 4, 21 * piece + 3}},
        {"ends before the last byte", {length - 9}},
        {"forms the last 8 bytes", {length - 8}},
        {"forms the last 8 bytes behind an earlier one", {length - 8, length - 200}},
    };
    TempDir dir;
    for (const Filler& filler : fillers) {
        const Bytes plain = filler.make(length);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(filler.name) + ", " + c.name);
            Bytes bytes = plain;
            for (std::size_t at : c.markers) {
                PutMarker(bytes, at);
            }
            winapi::CFile file;
            ASSERT_TRUE(file.Open(dir.Write("search.bin", bytes)));
            const MarkerSearch search = FindImageMarker(file);
            EXPECT_EQ(search.result, ReadResult::Done);
            EXPECT_EQ(search.offset, ExpectedSearch(bytes));
        }
    }
}

// A file that shrinks after it was opened: the pieces before the cut are still searched and a
// marker there found; a piece the cut runs through ends the search as too short, never as data.
TEST(FindImageMarker, AFileCutShortAfterOpeningIsNeverReadPastItsEnd) {
    const std::size_t piece = MarkerSearchPiece;
    const std::size_t length = 16 * piece;
    const std::size_t cut = 9 * piece + 100;
    struct Case {
        const char* name;
        std::size_t marker;
        MarkerSearch expected;
    };
    const Case cases[] = {
        {"marker before the cut", 5 * piece + 3, {ReadResult::Done, 5 * piece + 11}},
        {"marker ends at the cut, in a piece cut short", cut - 8, {ReadResult::PastEnd, 0}},
        {"marker after the cut", 12 * piece, {ReadResult::PastEnd, 0}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(length, 'B');
        PutMarker(bytes, c.marker);
        const std::string path = dir.Write("shrinking.bin", bytes);
        winapi::CFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
        const MarkerSearch search = FindImageMarker(file);
        EXPECT_EQ(search.result, c.expected.result);
        EXPECT_EQ(search.offset, c.expected.offset);
    }
}

}  // namespace

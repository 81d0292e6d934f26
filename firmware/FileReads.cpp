// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/FileReads.h"

#include <array>
#include <utility>

// Checks a requested range against the file's length, reads it and reports the end as a
// ReadResult. The seeking read moves the file's position and serves both 32-bit readers through
// one helper; the concurrent read passes its offset along with the call instead.
ReadResult ReadBytesAt(winapi::CFile& file, std::uint64_t offset, std::uint8_t* out,
                       std::size_t count) {
    const std::uint64_t length = file.GetLength();
    // Testing offset first keeps the subtraction from wrapping, as offset + count could. With
    // length 100, offset 98 and count 4, 4 > 2 gives PastEnd.
    if (offset > length || count > length - offset) {
        return ReadResult::PastEnd;
    }
    if (!file.Seek(offset)) {
        return ReadResult::FileError;
    }
    const std::int64_t got = file.Read(out, count);
    if (got < 0) {
        return ReadResult::FileError;
    }
    return static_cast<std::uint64_t>(got) == count ? ReadResult::Done : ReadResult::PastEnd;
}

ReadResult ReadBytesAtConcurrently(const winapi::CFile& file, std::uint64_t offset,
                                   std::uint8_t* out, std::size_t count, int& error) {
    const std::uint64_t length = file.GetLength();
    if (offset > length || count > length - offset) {
        return ReadResult::PastEnd;
    }
    const std::int64_t got = file.ReadAt(offset, out, count, error);
    // Tested before the cast below, which would turn -1 into a huge count and report PastEnd.
    if (got < 0) {
        return ReadResult::FileError;
    }
    return static_cast<std::uint64_t>(got) == count ? ReadResult::Done : ReadResult::PastEnd;
}

namespace {
Field32 ReadField32(winapi::CFile& file, std::uint64_t offset, bool bigEndian) {
    std::array<std::uint8_t, 4> b{};
    Field32 field;
    field.result = ReadBytesAt(file, offset, b.data(), b.size());
    if (field.result != ReadResult::Done) {
        return field;
    }
    // Little-endian bytes 78 56 34 12 become 12 34 56 78, giving 0x12345678.
    if (!bigEndian) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
    // Widened first, since a bare byte promotes to signed int and 0x80 << 24 would reach its sign
    // bit.
    field.value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                  (std::uint32_t{b[2]} << 8) | b[3];
    return field;
}
}  // namespace

Field32 ReadBigEndian32(winapi::CFile& file, std::uint64_t offset) {
    return ReadField32(file, offset, true);
}

Field32 ReadLittleEndian32(winapi::CFile& file, std::uint64_t offset) {
    return ReadField32(file, offset, false);
}

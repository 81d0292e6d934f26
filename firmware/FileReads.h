// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/winapi/File.h"

// How a read of a firmware file ended. Only Done leaves bytes that may be used.
enum class ReadResult {
    Done,       // every byte asked for was read
    PastEnd,    // the bytes asked for reach past the end of the file
    FileError,  // a seek or read failed; the file's LastError() says why
};

// Reads exactly count bytes at offset into out. Bytes beyond the file's length are never asked
// for, and a read that comes back short (the file shrank) is PastEnd, not data.
ReadResult ReadBytesAt(winapi::CFile& file, std::uint64_t offset, std::uint8_t* out,
                       std::size_t count);

// The same for threads that read one file at once: the position is neither used nor moved, and
// a FileError leaves its cause in error for the file's NoteReadError.
ReadResult ReadBytesAtConcurrently(const winapi::CFile& file, std::uint64_t offset,
                                   std::uint8_t* out, std::size_t count, int& error);

// A 32-bit field of a container; value is 0 unless result is Done.
struct Field32 {
    ReadResult result = ReadResult::Done;
    std::uint32_t value = 0;
};

// The 4 bytes at offset, most significant first.
Field32 ReadBigEndian32(winapi::CFile& file, std::uint64_t offset);
// The 4 bytes at offset, least significant first.
Field32 ReadLittleEndian32(winapi::CFile& file, std::uint64_t offset);

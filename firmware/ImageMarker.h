// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "firmware/FileReads.h"
#include "platform/winapi/File.h"

// The bytes that precede the firmware inside an updater: "BENQ2" and three zero bytes.
constexpr std::array<std::uint8_t, 8> ImageMarker = {0x42, 0x45, 0x4E, 0x51, 0x32, 0, 0, 0};

// How much of the file one read takes in.
constexpr std::size_t MarkerSearchPiece = 128 * 1024;

struct MarkerSearch {
    ReadResult result = ReadResult::Done;
    std::uint32_t offset = 0;  // the offset after the first marker, or 0 when there is none
};

// Finds the first marker that ends before the file's last byte (a marker that forms the last 8
// bytes does not count). The file's length must fit in 32 bits. Reads the file in large pieces,
// on several threads when it is large; the lowest marker found is the first.
MarkerSearch FindImageMarker(winapi::CFile& file);

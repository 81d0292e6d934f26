// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Finds the first ImageMarker that lies wholly within bytes[0, size): its offset, or size when
// there is none. Every variant compares all eight bytes at every offset, without a branch that
// depends on the data, so that no content of a file makes the search slower than another.
using MarkerScan = std::size_t (*)(const std::uint8_t* bytes, std::size_t size);

struct NamedMarkerScan {
    const char* name;
    MarkerScan scan;
};

// The variants this processor can run, the fastest first; the portable one is always there.
std::vector<NamedMarkerScan> AvailableMarkerScans();

// The fastest variant, chosen once.
std::size_t ScanForMarker(const std::uint8_t* bytes, std::size_t size);

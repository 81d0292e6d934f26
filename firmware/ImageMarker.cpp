// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/ImageMarker.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
// A marker that straddles two pieces is found because the next piece starts with the last 7
// bytes of the one before.
constexpr std::size_t Overlap = ImageMarker.size() - 1;
}  // namespace

MarkerSearch FindImageMarker(winapi::CFile& file) {
    const std::uint64_t length = file.GetLength();
    if (length <= ImageMarker.size()) {
        return {};
    }
    const std::uint64_t searchEnd = length - 1;
    const std::string_view marker(reinterpret_cast<const char*>(ImageMarker.data()),
                                  ImageMarker.size());

    std::array<std::uint8_t, Overlap + MarkerSearchPiece> window;
    std::size_t carried = 0;
    std::uint64_t windowStart = 0;  // file offset of window[0]
    std::uint64_t next = 0;         // file offset of the next byte to read
    while (next < searchEnd) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(MarkerSearchPiece, searchEnd - next));
        const ReadResult read = ReadBytesAt(file, next, window.data() + carried, count);
        if (read != ReadResult::Done) {
            return {read, 0};
        }
        const std::size_t filled = carried + count;
        const std::string_view seen(reinterpret_cast<const char*>(window.data()), filled);
        const std::size_t found = seen.find(marker);
        if (found != std::string_view::npos) {
            return {ReadResult::Done,
                    static_cast<std::uint32_t>(windowStart + found + ImageMarker.size())};
        }
        carried = std::min(Overlap, filled);
        std::memmove(window.data(), window.data() + filled - carried, carried);
        windowStart = next + count - carried;
        next += count;
    }
    return {};
}

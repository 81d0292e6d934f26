// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/ImageMarker.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "firmware/MarkerScan.h"

namespace {

// Piece k holds the offsets from k * MarkerSearchPiece where a marker may start; its read takes
// in the 7 bytes after them too, so that a marker across two pieces is found in the first.
constexpr std::size_t Overlap = ImageMarker.size() - 1;
// Below this the threads would cost more than they save.
constexpr std::uint64_t ParallelFrom = 4 * MarkerSearchPiece;
constexpr unsigned MaxReaders = 8;
constexpr std::uint64_t None = std::numeric_limits<std::uint64_t>::max();

// The lowest place that ends the search: the first marker, or a piece that could not be read.
// The two never share an offset: a failed piece is not searched.
struct SearchEnd {
    std::uint64_t at = None;
    ReadResult result = ReadResult::Done;
    int error = 0;
};

// Pieces are handed out in increasing order to whichever reader is free; each reader stops at
// the first thing it finds, and none starts a piece beyond the lowest place found so far, which
// then cannot be bettered. The lowest of the readers' ends wins, as in a search from the start.
class PieceSearch {
  public:
    PieceSearch(const winapi::CFile& file, std::uint64_t searchEnd)
        : file(file),
          searchEnd(searchEnd),
          pieces((searchEnd - ImageMarker.size()) / MarkerSearchPiece + 1) {}

    SearchEnd Read() {
        std::array<std::uint8_t, MarkerSearchPiece + Overlap> buffer;
        for (;;) {
            const std::uint64_t piece = nextPiece.fetch_add(1, std::memory_order_relaxed);
            const std::uint64_t start = piece * MarkerSearchPiece;
            if (piece >= pieces || start >= lowest.load(std::memory_order_relaxed)) {
                return {};
            }
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(MarkerSearchPiece + Overlap, searchEnd - start));
            SearchEnd end;
            end.result = ReadBytesAtConcurrently(file, start, buffer.data(), count, end.error);
            if (end.result == ReadResult::Done) {
                const std::size_t found = ScanForMarker(buffer.data(), count);
                if (found == count) {
                    continue;
                }
                end.at = start + found;
            } else {
                end.at = start;
            }
            Lower(end.at);
            return end;
        }
    }

  private:
    void Lower(std::uint64_t at) {
        std::uint64_t seen = lowest.load(std::memory_order_relaxed);
        while (at < seen && !lowest.compare_exchange_weak(seen, at, std::memory_order_relaxed)) {
        }
    }

    const winapi::CFile& file;
    const std::uint64_t searchEnd;
    const std::uint64_t pieces;
    std::atomic<std::uint64_t> nextPiece{0};
    std::atomic<std::uint64_t> lowest{None};
};

unsigned ReadersFor(std::uint64_t searchEnd) {
    if (searchEnd < ParallelFrom) {
        return 1;
    }
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    return std::min(processors, MaxReaders);
}

}  // namespace

MarkerSearch FindImageMarker(winapi::CFile& file) {
    const std::uint64_t length = file.GetLength();
    if (length <= ImageMarker.size()) {
        return {};
    }
    // A marker must end before the file's last byte.
    const std::uint64_t searchEnd = length - 1;
    PieceSearch search(file, searchEnd);

    // The calling thread reads too; a reader that cannot be started leaves its share to the
    // others.
    std::vector<SearchEnd> ends(ReadersFor(searchEnd));
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < ends.size(); ++i) {
        try {
            helpers.emplace_back([&search, &end = ends[i]] { end = search.Read(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    ends[0] = search.Read();
    for (std::thread& helper : helpers) {
        helper.join();
    }

    const SearchEnd first =
        *std::min_element(ends.begin(), ends.end(),
                          [](const SearchEnd& a, const SearchEnd& b) { return a.at < b.at; });
    if (first.result != ReadResult::Done) {
        if (first.result == ReadResult::FileError) {
            file.NoteReadError(first.error);
        }
        return {first.result, 0};
    }
    if (first.at == None) {
        return {};
    }
    return {ReadResult::Done, static_cast<std::uint32_t>(first.at + ImageMarker.size())};
}

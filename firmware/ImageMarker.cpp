// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/ImageMarker.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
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
//
// The calling thread reads from the start, and the helpers join in as they come: a new thread may
// take milliseconds to be scheduled on a busy or virtual machine. Once the caller's own reading
// is over, every piece that could better the result has been taken, so the caller waits only for
// the pieces still being read, not for helpers that have not started; those find nothing left to
// do and touch neither the file nor the ends. The search lives as long as its last reader.
class PieceSearch {
  public:
    PieceSearch(const winapi::CFile& file, std::uint64_t searchEnd)
        : file(file),
          searchEnd(searchEnd),
          pieces((searchEnd - ImageMarker.size()) / MarkerSearchPiece + 1) {}

    // reader names the slot of ends that this reader may write.
    void Read(std::size_t reader) {
        std::array<std::uint8_t, MarkerSearchPiece + Overlap> buffer;
        for (;;) {
            // Counted before a piece is taken, so that the caller cannot miss a piece in hand.
            inFlight.fetch_add(1);
            const std::uint64_t piece = nextPiece.fetch_add(1);
            const std::uint64_t start = piece * MarkerSearchPiece;
            if (piece >= pieces || start >= lowest.load()) {
                inFlight.fetch_sub(1);
                return;
            }
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(MarkerSearchPiece + Overlap, searchEnd - start));
            SearchEnd end;
            end.result = ReadBytesAtConcurrently(file, start, buffer.data(), count, end.error);
            if (end.result == ReadResult::Done) {
                const std::size_t found = ScanForMarker(buffer.data(), count);
                if (found == count) {
                    inFlight.fetch_sub(1);
                    continue;
                }
                end.at = start + found;
            } else {
                end.at = start;
            }
            ends[reader] = end;
            Lower(end.at);
            inFlight.fetch_sub(1);
            return;
        }
    }

    // For the caller, after its own Read: the lowest end once no piece is being read any more.
    SearchEnd First() {
        while (inFlight.load() != 0) {
            std::this_thread::yield();
        }
        return *std::min_element(
            ends.begin(), ends.end(),
            [](const SearchEnd& a, const SearchEnd& b) { return a.at < b.at; });
    }

  private:
    void Lower(std::uint64_t at) {
        std::uint64_t seen = lowest.load();
        while (at < seen && !lowest.compare_exchange_weak(seen, at)) {
        }
    }

    const winapi::CFile& file;
    const std::uint64_t searchEnd;
    const std::uint64_t pieces;
    std::atomic<std::uint64_t> nextPiece{0};
    std::atomic<std::uint64_t> lowest{None};
    std::atomic<unsigned> inFlight{0};
    std::array<SearchEnd, MaxReaders> ends{};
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
    const auto search = std::make_shared<PieceSearch>(file, searchEnd);

    // A helper that cannot be started leaves its share to the others.
    const unsigned readers = ReadersFor(searchEnd);
    for (std::size_t i = 1; i < readers; ++i) {
        try {
            std::thread([search, i] { search->Read(i); }).detach();
        } catch (const std::system_error&) {
            break;
        }
    }
    search->Read(0);
    const SearchEnd first = search->First();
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

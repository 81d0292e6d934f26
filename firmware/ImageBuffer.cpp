// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/ImageBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr std::size_t LargePage = 2 << 20;

// Takes whole large pages: the buffer starts on one, and its length is rounded up to them.
std::uint8_t* NewLargePages(std::size_t size) {
    if (size > SIZE_MAX - LargePage) {
        return nullptr;
    }
    const std::size_t whole = (size + LargePage - 1) / LargePage * LargePage;
    auto* bytes = static_cast<std::uint8_t*>(std::aligned_alloc(LargePage, whole));
    if (bytes != nullptr) {
        // Ignored where the kernel has no large pages; the buffer then works as usual.
        ::madvise(bytes, whole, MADV_HUGEPAGE);
    }
    return bytes;
}

}  // namespace

void ImageBufferRelease::operator()(std::uint8_t* bytes) const {
    std::free(bytes);
}

ImageBuffer NewImageBuffer(std::size_t size) {
    ImageBuffer buffer(size >= LargePage / 2
                           ? NewLargePages(size)
                           : static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)));
    if (!buffer) {
        return buffer;
    }
    // The whole pages within the buffer; one partly outside it is taken at its first touch.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.get());
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + size) & ~(page - 1);
    if (last > first) {
        // The same buffer's pages, reached from its pointer rather than made from a number.
        ::madvise(buffer.get() + (first - begin), last - first, MADV_POPULATE_WRITE);
    }
    return buffer;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/ImageBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace {
// Asks for advice on the whole pages of alignment within [begin, end); ignored where the kernel
// does not know it, and the buffer then works as usual.
void Advise(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t alignment, int advice) {
    const std::uintptr_t first = (begin + alignment - 1) & ~(alignment - 1);
    const std::uintptr_t last = end & ~(alignment - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, advice);
    }
}
}  // namespace

std::unique_ptr<std::uint8_t[]> NewImageBuffer(std::size_t size) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer) {
        return buffer;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.get());
    const std::uintptr_t end = begin + size;
    constexpr std::uintptr_t HugePage = 2 << 20;
    Advise(begin, end, HugePage, MADV_HUGEPAGE);
    Advise(begin, end, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), MADV_POPULATE_WRITE);
    return buffer;
}

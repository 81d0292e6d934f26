#include "firmware/ImageBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

std::unique_ptr<std::uint8_t[]> NewImageBuffer(std::size_t size) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer) {
        return buffer;
    }
    // Only whole pages inside the buffer; a kernel without this advice ignores it, and the read
    // then takes the pages as usual.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.get());
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + size) & ~(page - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
    return buffer;
}

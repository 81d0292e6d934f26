// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/MarkerScan.h"

#include <cstring>

#include "firmware/ImageMarker.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define MORVELLAN_X86 1
#endif

namespace {

constexpr std::size_t MarkerSize = ImageMarker.size();

// One 8-byte comparison at each offset.
std::size_t ScanPortable(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t wanted = 0;
    std::memcpy(&wanted, ImageMarker.data(), MarkerSize);
    for (std::size_t i = 0; i + MarkerSize <= size; ++i) {
        std::uint64_t seen = 0;
        std::memcpy(&seen, bytes + i, MarkerSize);
        if (seen == wanted) {
            return i;
        }
    }
    return size;
}

#ifdef MORVELLAN_X86
// A lane of the result is set where all eight bytes from that lane on equal the marker's: the
// k-th comparison looks at the data k bytes further on. The lanes' loads reach Width + 7 bytes.
std::size_t ScanSse2(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t Width = 16;
    std::size_t i = 0;
    for (; i + Width + MarkerSize - 1 <= size; i += Width) {
        __m128i all = _mm_set1_epi8(-1);
        for (std::size_t k = 0; k < MarkerSize; ++k) {
            const __m128i seen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + k));
            const __m128i wanted = _mm_set1_epi8(static_cast<char>(ImageMarker[k]));
            all = _mm_and_si128(all, _mm_cmpeq_epi8(seen, wanted));
        }
        if (const int lanes = _mm_movemask_epi8(all)) {
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(lanes)));
        }
    }
    return i + ScanPortable(bytes + i, size - i);
}

// Asked when first needed rather than by the compiler's processor check, whose start-up code
// runs in every program that uses it: CPUID is slow in a virtual machine.
bool CanUseAvx2() {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
        return false;
    }
    // The system must save the vector registers it has enabled (XMM and YMM state).
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 0x6) != 0x6) {
        return false;
    }
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

__attribute__((target("avx2"))) std::size_t ScanAvx2(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t Width = 32;
    std::size_t i = 0;
    for (; i + Width + MarkerSize - 1 <= size; i += Width) {
        __m256i all = _mm256_set1_epi8(-1);
        for (std::size_t k = 0; k < MarkerSize; ++k) {
            const __m256i seen =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + k));
            const __m256i wanted = _mm256_set1_epi8(static_cast<char>(ImageMarker[k]));
            all = _mm256_and_si256(all, _mm256_cmpeq_epi8(seen, wanted));
        }
        if (const int lanes = _mm256_movemask_epi8(all)) {
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(lanes)));
        }
    }
    return i + ScanPortable(bytes + i, size - i);
}
#endif

}  // namespace

std::vector<NamedMarkerScan> AvailableMarkerScans() {
    std::vector<NamedMarkerScan> scans;
#ifdef MORVELLAN_X86
    if (CanUseAvx2()) {
        scans.push_back({"AVX2", &ScanAvx2});
    }
    scans.push_back({"SSE2", &ScanSse2});  // every x86-64 processor has it
#endif
    scans.push_back({"portable", &ScanPortable});
    return scans;
}

std::size_t ScanForMarker(const std::uint8_t* bytes, std::size_t size) {
    static const MarkerScan fastest = AvailableMarkerScans().front().scan;
    return fastest(bytes, size);
}

#include "textmodel/crlf.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textmodel {

// Counts the pairs in 64 bytes at a time without a call a block: each
// 16-byte lane adds its matches into byte counters, summed before they
// can overflow; a NUL ends the vector loop and the rest is counted a byte
// at a time up to it.
Counted CountUntilNul(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    Counted counted;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const auto pairs = [&](std::size_t at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf));
    };
    const auto nul = [&](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), zero);
    };
    bool stopped = false;
    while (!stopped && i + 65 <= n) {
        // At most 63 blocks: four lanes of 0xFF each, 252 per byte counter.
        __m128i sums = zero;
        for (int round = 0; round < 63 && i + 65 <= n; ++round, i += 64) {
            const __m128i nuls = _mm_or_si128(_mm_or_si128(nul(i), nul(i + 16)),
                                              _mm_or_si128(nul(i + 32), nul(i + 48)));
            if (_mm_movemask_epi8(nuls) != 0) {
                stopped = true;
                break;
            }
            sums = _mm_sub_epi8(sums, pairs(i));
            sums = _mm_sub_epi8(sums, pairs(i + 16));
            sums = _mm_sub_epi8(sums, pairs(i + 32));
            sums = _mm_sub_epi8(sums, pairs(i + 48));
        }
        const __m128i halves = _mm_sad_epu8(sums, zero);
        counted.pairs += static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
                         static_cast<std::size_t>(_mm_extract_epi16(halves, 4));
    }
#endif
    const void* end = i < n ? std::memchr(p + i, 0, n - i) : nullptr;
    counted.size = end ? static_cast<std::size_t>(static_cast<const char*>(end) - p) : n;
    for (; i + 1 < counted.size; ++i)
        counted.pairs += p[i] == '\r' && p[i + 1] == '\n';
    return counted;
}

} // namespace textmodel

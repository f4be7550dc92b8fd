// Line breaks (CR LF pairs) and the NUL that ends a text, found in bulk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textmodel {

// A text given to the model ends at its first NUL.
struct Counted {
    std::size_t size = 0;  // bytes before the NUL, or all of them
    std::size_t pairs = 0; // CR LF pairs among them
};
Counted CountUntilNul(std::string_view text);
inline std::size_t CountCrLf(std::string_view text) {
    return CountUntilNul(text).pairs;
}

// Calls `found(at)` for every CR LF pair of `text`, in order. A text's lines
// are short: finding them one call at a time costs a call a line, so 64
// bytes are compared at once, each with the byte after it, and the pairs
// taken from the block's bits.
template <class Found> void ForEachCrLf(std::string_view text, Found&& found) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto pairs = [&](std::size_t at) -> std::uint64_t {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf))));
    };
    // Each block reads the byte after itself, which must be in the text.
    for (; i + 65 <= n; i += 64) {
        std::uint64_t mask =
            pairs(i) | pairs(i + 16) << 16 | pairs(i + 32) << 32 | pairs(i + 48) << 48;
        for (; mask != 0; mask &= mask - 1)
            found(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
    }
#endif
    for (; i + 1 < n; ++i)
        if (p[i] == '\r' && p[i + 1] == '\n')
            found(i);
}

} // namespace textmodel

// The AVX2 loops. Built without -mavx2: only these functions carry the target,
// and kernels.cpp calls them only where the processor has it, so the program
// still runs on one that does not.
#include "cipher/kernels.h"

#include "cipher/cipher.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRINEL_AVX2 __attribute__((target("avx2")))
#endif

namespace cipher::kernels {

#ifdef TAVRINEL_AVX2

namespace {

// One digit table, 16 entries, repeated for both 128-bit lanes of a shuffle.
using LaneTable = std::array<std::uint8_t, 32>;

// Each table's digit for every digit value, taken from the pair functions one
// digit at a time, so that cipher.h stays the only place the tables are read.
// Encoding gives the substituted character, decoding the substituted value.
template <bool Encode> constexpr std::array<LaneTable, 4> DigitTables() {
    std::array<LaneTable, 4> tables{};
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t v = 0; v < 16; ++v) {
            const char digit = DigitAlphabet[v];
            char out = 0;
            auto step = static_cast<std::uint8_t>(k + 1);
            if constexpr (Encode)
                EncodePair(std::string_view(&digit, 1), step, &out);
            else
                DecodePair(std::string_view(&digit, 1), step, &out);
            const auto entry = static_cast<std::uint8_t>(
                Encode ? static_cast<unsigned char>(out) : static_cast<unsigned>(DigitValue(out)));
            tables[k][v] = tables[k][v + 16] = entry;
        }
    return tables;
}
constexpr std::array<LaneTable, 4> EncodeDigits = DigitTables<true>();
constexpr std::array<LaneTable, 4> DecodeValues = DigitTables<false>();

// The characters the vector decoder takes on its own, and the value it gives
// them; a block holding any other character goes to the scalar loop, which
// knows the rule for every character.
constexpr bool VectorDigit(unsigned c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr unsigned VectorValue(unsigned c) {
    return (c & 15) + (c >= 'A' ? 9 : 0);
}
constexpr bool VectorDigitsAgreeWithPairs() {
    for (unsigned c = 0; c < 256; ++c) {
        if (!VectorDigit(c))
            continue;
        for (std::size_t k = 0; k < 4; ++k) {
            const char character = static_cast<char>(c);
            char out[2]{};
            auto step = static_cast<std::uint8_t>(k + 1);
            if (DecodePair(std::string_view(&character, 1), step, out) != out + 1 ||
                DigitValue(out[0]) != DecodeValues[k][VectorValue(c)])
                return false;
        }
    }
    return true;
}
static_assert(VectorDigitsAgreeWithPairs());

// The four tables of a call in the order its pairs use them.
struct Rotation {
    __m256i t0, t1, t2, t3;
};

TAVRINEL_AVX2 inline __m256i LoadTable(const LaneTable& table) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.data()));
}

TAVRINEL_AVX2 inline Rotation Rotate(const std::array<LaneTable, 4>& tables, std::size_t step) {
    return {LoadTable(tables[step]), LoadTable(tables[(step + 1) & 3]),
            LoadTable(tables[(step + 2) & 3]), LoadTable(tables[(step + 3) & 3])};
}

// `values` holds one pair in each 16-bit word, in order, the first at a
// multiple of four pairs: word w goes through the table of pair w % 4. All
// four lookups, then word and dword blends keep each word's own.
TAVRINEL_AVX2 inline __m256i Substitute(__m256i values, const Rotation& r) {
    const __m256i a0 = _mm256_shuffle_epi8(r.t0, values);
    const __m256i a1 = _mm256_shuffle_epi8(r.t1, values);
    const __m256i a2 = _mm256_shuffle_epi8(r.t2, values);
    const __m256i a3 = _mm256_shuffle_epi8(r.t3, values);
    const __m256i first = _mm256_blend_epi16(a0, a1, 0x22);
    const __m256i second = _mm256_blend_epi16(a2, a3, 0x88);
    return _mm256_blend_epi32(first, second, 0xAA);
}

// Each character's value 0 to 15; clears a byte of `valid` for a character
// the vector path does not take.
TAVRINEL_AVX2 inline __m256i DigitValues(__m256i c, __m256i& valid) {
    const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i a =
        _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(a, _mm256_set1_epi8(5)), a);
    valid = _mm256_and_si256(valid, _mm256_or_si256(isDigit, isLetter));
    return _mm256_add_epi8(_mm256_and_si256(c, _mm256_set1_epi8(15)),
                           _mm256_and_si256(isLetter, _mm256_set1_epi8(9)));
}

} // namespace

TAVRINEL_AVX2 void EncodeAvx2(const unsigned char* src, std::size_t bytes, std::size_t step,
                              char* dst) {
    const Rotation r = Rotate(EncodeDigits, step);
    const __m256i nibble = _mm256_set1_epi8(15);
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32, dst += 64) {
        // Quarters 0 2 | 1 3, so that unpacking each lane gives the digits in order.
        const __m256i x = _mm256_permute4x64_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), 0xD8);
        const __m256i low = _mm256_and_si256(x, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            Substitute(_mm256_unpacklo_epi8(high, low), r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                            Substitute(_mm256_unpackhi_epi8(high, low), r));
    }
    EncodeScalar(src + i, bytes - i, step, dst);
}

TAVRINEL_AVX2 void DecodeAvx2(const unsigned char* src, std::size_t pairs, std::size_t step,
                              unsigned char* dst) {
    const Rotation r = Rotate(DecodeValues, step);
    const __m256i weights = _mm256_set1_epi16(0x0110); // high digit x 16 + low digit
    std::size_t i = 0;
    for (; i + 32 <= pairs; i += 32) {
        const unsigned char* p = src + 2 * i;
        __m256i valid = _mm256_set1_epi8(-1);
        const __m256i v0 =
            DigitValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), valid);
        const __m256i v1 =
            DigitValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), valid);
        if (_mm256_movemask_epi8(valid) != -1) {
            DecodeScalar(p, 32, step, dst + i);
            continue;
        }
        const __m256i w0 = _mm256_maddubs_epi16(Substitute(v0, r), weights);
        const __m256i w1 = _mm256_maddubs_epi16(Substitute(v1, r), weights);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(w0, w1), 0xD8));
    }
    DecodeScalar(src + 2 * i, pairs - i, step, dst + i);
}

#else

// Never selected where there is no AVX2; here only for the linker.
void EncodeAvx2(const unsigned char* src, std::size_t bytes, std::size_t step, char* dst) {
    EncodeScalar(src, bytes, step, dst);
}
void DecodeAvx2(const unsigned char* src, std::size_t pairs, std::size_t step, unsigned char* dst) {
    DecodeScalar(src, pairs, step, dst);
}

#endif

} // namespace cipher::kernels

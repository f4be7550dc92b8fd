#include "cipher/kernels.h"

#include "cipher/cipher.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

namespace cipher::kernels {

namespace {

// The encoded pair of every byte at every step, as the two characters in order.
struct EncodeLookup {
    std::array<std::array<std::array<char, 2>, 256>, 4> pairs{};
    constexpr EncodeLookup() {
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t b = 0; b < 256; ++b) {
                char plain[2]{};
                ByteToHexPair(static_cast<std::uint8_t>(b), plain);
                auto step = static_cast<std::uint8_t>(k + 1);
                EncodePair(std::string_view(plain, 2), step, pairs[k][b].data());
            }
    }
};
constexpr EncodeLookup Encoded;

// The same pairs as 16-bit words holding the two characters in memory order,
// so that four pairs go out in one store.
static_assert(std::endian::native == std::endian::little);
struct EncodeWords {
    std::array<std::array<std::uint16_t, 256>, 4> words{};
    constexpr EncodeWords() {
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t b = 0; b < 256; ++b)
                words[k][b] = static_cast<std::uint16_t>(
                    static_cast<unsigned char>(Encoded.pairs[k][b][0]) |
                    static_cast<unsigned char>(Encoded.pairs[k][b][1]) << 8);
    }
};
constexpr EncodeWords EncodedWords;

// The decoded byte of every pair of characters at every step. DecodePair
// takes each character on its own, to one digit or to none, so a step's 65536
// pairs come from its 256 characters and HexPairToByte over the 17 x 17 ways
// two of them can come out; calling both for every pair would cost the
// compiler half a minute. Plain arrays, which the compiler fills far faster
// than std::array.
struct DecodeLookup {
    std::uint8_t bytes[4][65536]{};
    constexpr DecodeLookup() {
        constexpr std::size_t NoDigit = 0; // else the digit's value + 1
        for (std::size_t k = 0; k < 4; ++k) {
            std::size_t way[256]{};
            for (std::size_t c = 0; c < 256; ++c) {
                const char character = static_cast<char>(c);
                char digit = 0;
                auto step = static_cast<std::uint8_t>(k + 1);
                if (DecodePair(std::string_view(&character, 1), step, &digit) != &digit)
                    way[c] = static_cast<std::size_t>(DigitValue(digit)) + 1;
            }
            std::uint8_t byte[17][17]{};
            for (std::size_t h = 0; h < 17; ++h)
                for (std::size_t l = 0; l < 17; ++l) {
                    char digits[2]{};
                    std::size_t n = 0;
                    if (h != NoDigit)
                        digits[n++] = DigitAlphabet[h - 1];
                    if (l != NoDigit)
                        digits[n++] = DigitAlphabet[l - 1];
                    byte[h][l] = HexPairToByte(std::string_view(digits, n));
                }
            for (std::size_t hi = 0; hi < 256; ++hi)
                for (std::size_t lo = 0; lo < 256; ++lo)
                    bytes[k][hi * 256 + lo] = byte[way[hi]][way[lo]];
        }
    }
};
constexpr DecodeLookup Decoded;

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    // Also false where the system does not save the AVX registers.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// -1 until the first call asks; constant-initialised, so that a call made
// while other files are still being initialised finds it ready.
constinit std::atomic<int> chosen{-1};

} // namespace

bool Supported(Kernel kernel) {
    return kernel == Kernel::Scalar || (kernel == Kernel::Avx2 && HasAvx2());
}

Kernel Active() {
    int kernel = chosen.load(std::memory_order_relaxed);
    if (kernel < 0) {
        kernel = static_cast<int>(HasAvx2() ? Kernel::Avx2 : Kernel::Scalar);
        chosen.store(kernel, std::memory_order_relaxed);
    }
    return static_cast<Kernel>(kernel);
}

bool Select(Kernel kernel) {
    if (!Supported(kernel))
        return false;
    chosen.store(static_cast<int>(kernel), std::memory_order_relaxed);
    return true;
}

void EncodeScalar(const unsigned char* src, std::size_t bytes, std::size_t step, char* dst) {
    const auto& t0 = EncodedWords.words[step];
    const auto& t1 = EncodedWords.words[(step + 1) & 3];
    const auto& t2 = EncodedWords.words[(step + 2) & 3];
    const auto& t3 = EncodedWords.words[(step + 3) & 3];
    std::size_t i = 0;
    for (; i + 4 <= bytes; i += 4, dst += 8) {
        std::uint32_t b;
        std::memcpy(&b, src + i, 4);
        const std::uint64_t four =
            std::uint64_t(t0[b & 0xFF]) | std::uint64_t(t1[(b >> 8) & 0xFF]) << 16 |
            std::uint64_t(t2[(b >> 16) & 0xFF]) << 32 | std::uint64_t(t3[b >> 24]) << 48;
        std::memcpy(dst, &four, 8);
    }
    for (std::size_t k = step; i < bytes; ++i, k = (k + 1) & 3, dst += 2)
        std::memcpy(dst, Encoded.pairs[k][src[i]].data(), 2);
}

void DecodeScalar(const unsigned char* src, std::size_t pairs, std::size_t step,
                  unsigned char* dst) {
    const auto& t0 = Decoded.bytes[step];
    const auto& t1 = Decoded.bytes[(step + 1) & 3];
    const auto& t2 = Decoded.bytes[(step + 2) & 3];
    const auto& t3 = Decoded.bytes[(step + 3) & 3];
    auto at = [src](std::size_t pair) { return src[2 * pair] * 256u + src[2 * pair + 1]; };
    std::size_t i = 0;
    for (; i + 4 <= pairs; i += 4) {
        dst[i] = t0[at(i)];
        dst[i + 1] = t1[at(i + 1)];
        dst[i + 2] = t2[at(i + 2)];
        dst[i + 3] = t3[at(i + 3)];
    }
    for (std::size_t k = step; i < pairs; ++i, k = (k + 1) & 3)
        dst[i] = Decoded.bytes[k][at(i)];
}

} // namespace cipher::kernels

#include "cipher/message.h"

#include "cipher/cipher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace cipher {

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

} // namespace

std::string PasswordPrefix(std::string_view password) {
    std::string prefix(password.substr(0, PasswordCapacity));
    prefix += Separator;
    return prefix;
}

void EncodeBytes(std::string_view bytes, std::uint8_t& rotationStep, std::string& out) {
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::size_t s = rotationStep - 1u;
    const auto& t0 = EncodedWords.words[s];
    const auto& t1 = EncodedWords.words[(s + 1) & 3];
    const auto& t2 = EncodedWords.words[(s + 2) & 3];
    const auto& t3 = EncodedWords.words[(s + 3) & 3];
    out.reserve(out.size() + 2 * n);
    // Through a small buffer, so that the output is written once and not
    // first cleared by a resize.
    constexpr std::size_t Chunk = 4096;
    char buffer[2 * Chunk];
    std::size_t i = 0;
    while (n - i >= 4) {
        const std::size_t stop = i + std::min(Chunk, (n - i) & ~std::size_t(3));
        char* dst = buffer;
        for (; i < stop; i += 4, dst += 8) {
            std::uint32_t b;
            std::memcpy(&b, src + i, 4);
            const std::uint64_t four =
                std::uint64_t(t0[b & 0xFF]) | std::uint64_t(t1[(b >> 8) & 0xFF]) << 16 |
                std::uint64_t(t2[(b >> 16) & 0xFF]) << 32 | std::uint64_t(t3[b >> 24]) << 48;
            std::memcpy(dst, &four, 8);
        }
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
    }
    for (std::size_t k = s; i < n; ++i, k = (k + 1) & 3)
        out.append(Encoded.pairs[k][src[i]].data(), 2);
    rotationStep = static_cast<std::uint8_t>((s + n) % 4 + 1);
}

void DecodeDigits(std::string_view digits, std::uint8_t& rotationStep, std::string& out) {
    const std::size_t n = digits.size() / 2;
    const std::size_t start = out.size();
    out.resize(start + n);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const auto* src = reinterpret_cast<const unsigned char*>(digits.data());
    const std::size_t s = rotationStep - 1u;
    const auto& t0 = Decoded.bytes[s];
    const auto& t1 = Decoded.bytes[(s + 1) & 3];
    const auto& t2 = Decoded.bytes[(s + 2) & 3];
    const auto& t3 = Decoded.bytes[(s + 3) & 3];
    auto at = [src](std::size_t pair) { return src[2 * pair] * 256u + src[2 * pair + 1]; };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        dst[i] = t0[at(i)];
        dst[i + 1] = t1[at(i + 1)];
        dst[i + 2] = t2[at(i + 2)];
        dst[i + 3] = t3[at(i + 3)];
    }
    for (std::size_t k = s; i < n; ++i, k = (k + 1) & 3)
        dst[i] = Decoded.bytes[k][at(i)];
    rotationStep = static_cast<std::uint8_t>((s + n) % 4 + 1);
}

void EncryptText(std::string_view password, std::string_view text, std::uint8_t& rotationStep,
                 std::string& out) {
    const std::string prefix = PasswordPrefix(password);
    out.reserve(out.size() + 2 * (prefix.size() + text.size()));
    rotationStep = 1;
    EncodeBytes(prefix, rotationStep, out);
    EncodeBytes(text, rotationStep, out);
}

bool CheckPassword(std::string_view message, std::string_view password,
                   std::uint8_t& rotationStep) {
    const std::string expected = PasswordPrefix(password);
    if (message.size() < 2 * expected.size())
        return false;
    std::string got;
    DecodeDigits(message.substr(0, 2 * expected.size()), rotationStep, got);
    return got == expected;
}

void DecryptBody(std::string_view message, std::string_view password, std::uint8_t& rotationStep,
                 std::string& out) {
    const std::size_t prefixDigits = 2 * PasswordPrefix(password).size();
    if (message.size() <= prefixDigits)
        return;
    DecodeDigits(message.substr(prefixDigits), rotationStep, out);
}

std::string EncryptMessage(std::string_view password, std::string_view text) {
    std::string out;
    std::uint8_t step = 1;
    EncryptText(password, text, step, out);
    return out;
}

std::optional<std::string> DecryptMessage(std::string_view message, std::string_view password) {
    std::uint8_t step = 1;
    if (!CheckPassword(message, password, step))
        return std::nullopt;
    std::string text;
    DecryptBody(message, password, step, text);
    return text;
}

} // namespace cipher

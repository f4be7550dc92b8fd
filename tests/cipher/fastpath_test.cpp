// The fast paths of EncodeBytes and DecodeDigits against the pair-by-pair reference,
// on the portable loops and on the AVX2 ones.
#include "tests/cipher/each_kernel.h"
#include "tests/support/cipher_reference.h"

#include "cipher/cipher.h"
#include "cipher/message.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace cipher_test {
namespace {

namespace reference = support::reference;

std::string AllBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(byte(rng));
    return s;
}

std::string RandomFrom(std::mt19937& rng, std::string_view alphabet, std::size_t n) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s(n, '\0');
    for (char& c : s)
        c = alphabet[pick(rng)];
    return s;
}

// Inputs for both directions: bytes of every kind, digits of both cases,
// garbage, every length from 0 to past three blocks of the vector loops (32
// bytes, 64 digits), and around the 4096 pairs that go through one buffer.
std::vector<std::string> Inputs() {
    std::mt19937 rng(20240611);
    std::vector<std::string> in = {"",
                                   "0",
                                   "00",
                                   "A",
                                   "41",
                                   "ff",
                                   "FF",
                                   "\r\n",
                                   "zz",
                                   "G1",
                                   "1G",
                                   "0123456789ABCDEF",
                                   "0123456789abcdef",
                                   AllBytes()};
    std::string allPairs; // every upper-case pair once
    for (int b = 0; b < 256; ++b)
        allPairs += cipher::ByteToHexPair(static_cast<std::uint8_t>(b));
    in.push_back(allPairs);
    in.push_back(allPairs + "\r\n");
    for (std::size_t n = 0; n <= 200; ++n) {
        in.push_back(RandomBytes(rng, n));
        in.push_back(RandomFrom(rng, "0123456789ABCDEF", n));
        in.push_back(RandomFrom(rng, "0123456789ABCDEFabcdef", n));
        in.push_back(RandomFrom(rng, "0123456789ABCDEFabcdefGgz@ \r\n\t\x80\xFF", n));
        in.push_back(RandomFrom(rng, std::string_view("\r\n\0 /:@G`g\x7F\xC0", 12), n));
    }
    for (std::size_t n : {1000u, 4095u, 4096u, 4097u, 4099u, 8200u})
        in.push_back(RandomBytes(rng, n));
    for (std::size_t n : {8190u, 8191u, 8192u, 8193u, 8194u, 8200u, 16400u})
        in.push_back(RandomFrom(rng, "0123456789ABCDEFabcdef", n));
    return in;
}

CIPHER_TEST_ON_EACH_KERNEL(FastPath);

TEST_P(FastPath, EncodeBytesEqualsPairByPair) {
    for (const std::string& input : Inputs())
        for (std::uint8_t k = 1; k <= 4; ++k) {
            std::uint8_t fastStep = k, refStep = k;
            std::string fast = "prior", ref = "prior";
            cipher::EncodeBytes(input, fastStep, fast);
            reference::EncodeBytes(input, refStep, ref);
            ASSERT_EQ(fast, ref) << "length " << input.size() << " step " << int(k);
            ASSERT_EQ(fastStep, refStep) << "length " << input.size() << " step " << int(k);
        }
}

TEST_P(FastPath, DecodeDigitsEqualsPairByPair) {
    for (const std::string& input : Inputs())
        for (std::uint8_t k = 1; k <= 4; ++k) {
            std::uint8_t fastStep = k, refStep = k;
            std::string fast = "prior", ref = "prior";
            cipher::DecodeDigits(input, fastStep, fast);
            reference::DecodeDigits(input, refStep, ref);
            ASSERT_EQ(fast, ref) << "length " << input.size() << " step " << int(k);
            ASSERT_EQ(fastStep, refStep) << "length " << input.size() << " step " << int(k);
        }
}

TEST_P(FastPath, DecodeDigitsEqualsPairByPairForEveryTwoCharacters) {
    // All 65536 pairs of characters, at every step, each decoded alone and
    // all of them decoded in one run (so every table position is exercised
    // both in the unrolled loop and in the tail).
    for (std::uint8_t k = 1; k <= 4; ++k) {
        std::string all;
        all.reserve(2 * 65536);
        for (int hi = 0; hi < 256; ++hi)
            for (int lo = 0; lo < 256; ++lo) {
                const char pair[2] = {static_cast<char>(hi), static_cast<char>(lo)};
                const std::string_view p(pair, 2);
                all.append(p);
                std::uint8_t fastStep = k, refStep = k;
                std::string fast, ref;
                cipher::DecodeDigits(p, fastStep, fast);
                reference::DecodeDigits(p, refStep, ref);
                ASSERT_EQ(fast, ref) << "pair " << hi << "," << lo << " step " << int(k);
                ASSERT_EQ(fastStep, refStep);
            }
        std::uint8_t fastStep = k, refStep = k;
        std::string fast, ref;
        cipher::DecodeDigits(all, fastStep, fast);
        reference::DecodeDigits(all, refStep, ref);
        ASSERT_EQ(fast, ref) << "step " << int(k);
        ASSERT_EQ(fastStep, refStep);
    }
}

TEST_P(FastPath, OneCharacterThatIsNotADigitAnywhereInARunOfDigits) {
    // Every character at every place of 65 pairs of digits of both cases: two
    // blocks of the vector loop and a pair after them. Only the pair holding
    // the character may differ from the clean run, and it must decode as the
    // pair functions decode it.
    std::mt19937 rng(4242);
    const std::string clean = RandomFrom(rng, "0123456789ABCDEFabcdef", 130);
    for (std::uint8_t k = 1; k <= 4; ++k) {
        std::uint8_t refStep = k;
        std::string cleanText;
        reference::DecodeDigits(clean, refStep, cleanText);
        for (std::size_t at = 0; at < clean.size(); ++at)
            for (int c = 0; c < 256; ++c) {
                std::string digits = clean;
                digits[at] = static_cast<char>(c);
                std::string expected = cleanText;
                std::uint8_t pairStep = static_cast<std::uint8_t>((k - 1 + at / 2) % 4 + 1);
                std::string pair;
                reference::DecodeDigits(std::string_view(digits).substr(at / 2 * 2, 2), pairStep,
                                        pair);
                expected[at / 2] = pair[0];
                std::uint8_t step = k;
                std::string got;
                cipher::DecodeDigits(digits, step, got);
                ASSERT_EQ(got, expected) << "character " << c << " at " << at << " step " << int(k);
                ASSERT_EQ(step, refStep);
            }
    }
}

TEST_P(FastPath, StepCarriedAcrossCallsSplitAnywhere) {
    // The editor may hand a text over in pieces; the step each call leaves
    // must let the next one go on as if it were one call.
    std::mt19937 rng(5);
    const std::string text = RandomBytes(rng, 300);
    const std::string digits = RandomFrom(rng, "0123456789ABCDEFabcdef", 600);
    for (std::uint8_t k = 1; k <= 4; ++k) {
        std::uint8_t wholeStep = k;
        std::string whole;
        reference::EncodeBytes(text, wholeStep, whole);
        std::uint8_t wholeDecodeStep = k;
        std::string wholeText;
        reference::DecodeDigits(digits, wholeDecodeStep, wholeText);
        for (std::size_t cut : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 63u, 64u, 65u, 97u, 150u, 299u}) {
            std::uint8_t step = k;
            std::string out;
            cipher::EncodeBytes(std::string_view(text).substr(0, cut), step, out);
            cipher::EncodeBytes(std::string_view(text).substr(cut), step, out);
            ASSERT_EQ(out, whole) << "cut " << cut << " step " << int(k);
            ASSERT_EQ(step, wholeStep);

            step = k;
            out.clear();
            cipher::DecodeDigits(std::string_view(digits).substr(0, 2 * cut), step, out);
            cipher::DecodeDigits(std::string_view(digits).substr(2 * cut), step, out);
            ASSERT_EQ(out, wholeText) << "cut " << cut << " step " << int(k);
            ASSERT_EQ(step, wholeDecodeStep);
        }
    }
}

TEST_P(FastPath, EncryptAndDecryptEqualReferenceMessages) {
    std::mt19937 rng(7);
    const std::vector<std::string> inputs = Inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& text = inputs[i];
        const std::string pw = RandomBytes(rng, i % 24);
        const std::string m = cipher::EncryptMessage(pw, text);
        ASSERT_EQ(m, reference::EncryptMessage(pw, text)) << i;
        ASSERT_EQ(cipher::DecryptMessage(m, pw), text) << i;
        ASSERT_EQ(reference::DecryptMessage(m, pw), text) << i;
        // Raw input decrypted as a message: accepted or refused alike.
        ASSERT_EQ(cipher::DecryptMessage(text, pw), reference::DecryptMessage(text, pw)) << i;
        ASSERT_EQ(cipher::DecryptMessage(text, ""), reference::DecryptMessage(text, "")) << i;
    }
}

TEST_P(FastPath, CheckPasswordAndDecryptBodyMatchReferenceOnTamperedMessages) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        const std::string pw = RandomFrom(rng, "abcXYZ019@", static_cast<std::size_t>(round % 22));
        std::string m =
            cipher::EncryptMessage(pw, RandomBytes(rng, static_cast<std::size_t>(round % 37)));
        // Flip one character somewhere (or none), maybe cut the end.
        if (round % 3 != 0)
            m[static_cast<std::size_t>(byte(rng)) % m.size()] = static_cast<char>(byte(rng));
        if (round % 5 == 0)
            m.resize(m.size() - static_cast<std::size_t>(byte(rng)) % (m.size() + 1));
        const auto ref = reference::DecryptMessage(m, pw);
        std::uint8_t step = 1;
        const bool ok = cipher::CheckPassword(m, pw, step);
        ASSERT_EQ(ok, ref.has_value()) << round;
        if (ok) {
            std::string body;
            cipher::DecryptBody(m, pw, step, body);
            ASSERT_EQ(body, *ref) << round;
        }
    }
}

} // namespace
} // namespace cipher_test

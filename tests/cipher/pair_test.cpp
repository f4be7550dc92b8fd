// The straightforward per-pair functions of cipher.cpp.
#include "cipher/cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace cipher_test {
namespace {

using cipher::DigitAlphabet;

// Checks how bytes, hex pairs and substituted pairs turn into one another. A byte becomes a pair
// of digits, each digit goes through the table that the step from 1 to 4 selects, and the way back
// undoes both. Expected digits are mostly read straight from the tables, which sit at index k - 1.
// The encode and decode calls move the caller's step on, so tests hand them a copy or set it again
// between calls.
const cipher::Table& Enc(int k) {
    return *cipher::EncodeTables[static_cast<std::size_t>(k - 1)];
}
const cipher::Table& Dec(int k) {
    return *cipher::DecodeTables[static_cast<std::size_t>(k - 1)];
}

// The digit must be 0-9 or A-F. DigitValue gives -1 for a lower-case letter, and the cast would
// turn that into an index far past the table. For example, '0' through the first encode table is
// 'E'.
char Through(const cipher::Table& t, char digit) {
    return t[static_cast<std::size_t>(cipher::DigitValue(digit))];
}

TEST(ByteToHexPair, TwoUpperCaseDigits) {
    EXPECT_EQ(cipher::ByteToHexPair(0), "00");
    EXPECT_EQ(cipher::ByteToHexPair(10), "0A");
    EXPECT_EQ(cipher::ByteToHexPair(65), "41");
    EXPECT_EQ(cipher::ByteToHexPair(0xAB), "AB");
    EXPECT_EQ(cipher::ByteToHexPair(255), "FF");
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        const std::string pair = cipher::ByteToHexPair(static_cast<std::uint8_t>(b));
        ASSERT_EQ(pair.size(), 2u);
        // This also pins the letter case, since DigitValue knows capitals only: "AB" gives 10 * 16
        // + 11 = 171, while "ab" would give -17.
        EXPECT_EQ(cipher::DigitValue(pair[0]) * 16 + cipher::DigitValue(pair[1]), b);
    }
}

TEST(HexPairToByte, Cases) {
    EXPECT_EQ(cipher::HexPairToByte("41"), 65);
    EXPECT_EQ(cipher::HexPairToByte("ff"), 255);
    EXPECT_EQ(cipher::HexPairToByte("FF"), 255);
    EXPECT_EQ(cipher::HexPairToByte("Ff"), 255);
    EXPECT_EQ(cipher::HexPairToByte("0A"), 10);
    EXPECT_EQ(cipher::HexPairToByte("0a"), 10);
    // A lone digit counts as the low one, so "A" is 10 and not 160.
    EXPECT_EQ(cipher::HexPairToByte("A"), 10);
    EXPECT_EQ(cipher::HexPairToByte("a"), 10);
    EXPECT_EQ(cipher::HexPairToByte(""), 0);
    EXPECT_EQ(cipher::HexPairToByte("00"), 0);
    EXPECT_EQ(cipher::HexPairToByte("0"), 0);
    EXPECT_EQ(cipher::HexPairToByte("7"), 7);
}

TEST(HexPairToByte, NonDigitsCountZero) {
    // A non-digit counts zero but keeps its place, so the 1 in "1G" stays the high digit and gives
    // 16, unlike a lone digit.
    EXPECT_EQ(cipher::HexPairToByte("G1"), 0x01);
    EXPECT_EQ(cipher::HexPairToByte("1G"), 0x10);
    EXPECT_EQ(cipher::HexPairToByte("zz"), 0);
    EXPECT_EQ(cipher::HexPairToByte("\r\n"), 0);
    // The length is spelled out because a view made from the bare literal would stop at the first
    // NUL and only repeat the empty case.
    EXPECT_EQ(cipher::HexPairToByte(std::string_view("\0\0", 2)), 0);
    // 0xC1 is 'A' with the top bit set, so a conversion that dropped that bit would wrongly see a
    // digit here.
    EXPECT_EQ(cipher::HexPairToByte("\xC1\xFF"), 0);
}

TEST(HexPairToByte, EveryPairOfDigitsInBothCases) {
    for (int b = 0; b < 256; ++b) {
        std::string pair = cipher::ByteToHexPair(static_cast<std::uint8_t>(b));
        EXPECT_EQ(cipher::HexPairToByte(pair), b);
        for (char& c : pair)
            if (c >= 'A' && c <= 'F')
                c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(cipher::HexPairToByte(pair), b) << pair;
    }
}

TEST(Pair, EveryByteAtEveryStepRoundTrips) {
    for (std::uint8_t k = 1; k <= 4; ++k)
        for (int b = 0; b < 256; ++b) {
            // EncodePair changes the step it is given. Passing k itself would skip steps and, from
            // 4, send the loop back to 1.
            std::uint8_t encodeStep = k;
            const std::string plain = cipher::ByteToHexPair(static_cast<std::uint8_t>(b));
            const std::string encoded = cipher::EncodePair(plain, encodeStep);
            ASSERT_EQ(encoded.size(), 2u);
            EXPECT_GE(cipher::DigitValue(encoded[0]), 0);
            EXPECT_GE(cipher::DigitValue(encoded[1]), 0);
            EXPECT_EQ(encodeStep, cipher::NextStep(k));
            // Both digits of a pair use the same table; the step moves once per pair, not once per
            // digit.
            EXPECT_EQ(encoded[0], Through(Enc(k), plain[0]));
            EXPECT_EQ(encoded[1], Through(Enc(k), plain[1]));

            // Decoding has to start from the step the pair was encoded at, not from the one
            // encodeStep has reached.
            std::uint8_t decodeStep = k;
            const std::string decoded = cipher::DecodePair(encoded, decodeStep);
            EXPECT_EQ(decodeStep, cipher::NextStep(k));
            EXPECT_EQ(decoded, plain);
            EXPECT_EQ(cipher::HexPairToByte(decoded), b) << "byte " << b << " step " << int(k);
        }
}

TEST(Pair, EncodingDiffersBetweenSteps) {
    // "01" goes to a different pair under each of the four tables, so it shows
    // which table a step uses.
    std::string seen[4];
    for (std::uint8_t k = 1; k <= 4; ++k) {
        std::uint8_t step = k;
        seen[k - 1] = cipher::EncodePair("01", step);
    }
    // Read by position: the first table sends 0 to E and 1 to 3.
    EXPECT_EQ(seen[0], "E3");
    EXPECT_EQ(seen[1], "1E");
    EXPECT_EQ(seen[2], "82");
    EXPECT_EQ(seen[3], "5A");
}

// Five pairs are the fewest that show the wrap: the fourth uses table 4, the fifth table 1 again,
// and the step is left at 2.
TEST(Pair, FivePairsFromStepOneUseTables12341AndLeaveStepTwo) {
    const int expectedTable[5] = {1, 2, 3, 4, 1};
    std::uint8_t step = 1;
    for (int i = 0; i < 5; ++i) {
        const std::string encoded = cipher::EncodePair("01", step);
        const cipher::Table& t = Enc(expectedTable[i]);
        EXPECT_EQ(encoded, std::string({t[0], t[1]})) << "pair " << i;
    }
    EXPECT_EQ(step, 2);

    // The first loop left the step at 2; without this, decoding would run through tables 2, 3, 4,
    // 1, 2.
    step = 1;
    for (int i = 0; i < 5; ++i) {
        const std::string decoded = cipher::DecodePair("01", step);
        const cipher::Table& t = Dec(expectedTable[i]);
        EXPECT_EQ(decoded, std::string({t[0], t[1]})) << "pair " << i;
    }
    EXPECT_EQ(step, 2);
}

TEST(Pair, EqualDigitPairsEncodeToEqualDigitPairs) {
    std::uint8_t step = 1;
    const std::string threes = cipher::EncodePair("33", step);
    ASSERT_EQ(threes.size(), 2u);
    EXPECT_EQ(threes[0], threes[1]);
    EXPECT_EQ(threes, "FF");
    // The step is now 2, so this pair goes through the second table, where A becomes C.
    const std::string as = cipher::EncodePair("AA", step);
    ASSERT_EQ(as.size(), 2u);
    EXPECT_EQ(as[0], as[1]);
    EXPECT_EQ(as, "CC");

    for (std::uint8_t k = 1; k <= 4; ++k)
        for (char d : DigitAlphabet) {
            std::uint8_t s = k;
            const std::string e = cipher::EncodePair(std::string(2, d), s);
            ASSERT_EQ(e.size(), 2u);
            EXPECT_EQ(e[0], e[1]) << d << " step " << int(k);
            s = k;
            const std::string back = cipher::DecodePair(e, s);
            EXPECT_EQ(back, std::string(2, d));
        }
}

TEST(Pair, LowerCaseDigitsCountAsUpperCase) {
    for (std::uint8_t k = 1; k <= 4; ++k) {
        // Two steps, because each call advances its own; with a shared one the second call would
        // use the next table.
        std::uint8_t a = k, b = k;
        EXPECT_EQ(cipher::EncodePair("af", a), cipher::EncodePair("AF", b));
        a = k, b = k;
        EXPECT_EQ(cipher::DecodePair("cb", a), cipher::DecodePair("CB", b));
        a = k, b = k;
        EXPECT_EQ(cipher::DecodePair("0e", a), cipher::DecodePair("0E", b));
    }
}

TEST(Pair, NonDigitsYieldNoDigitButTheStepAdvances) {
    for (std::uint8_t k = 1; k <= 4; ++k) {
        std::uint8_t step = k;
        EXPECT_EQ(cipher::EncodePair("\r\n", step), "");
        // A pair without digits still uses up a step, so skipping it would shift the table of each
        // pair that follows.
        EXPECT_EQ(step, cipher::NextStep(k));
        step = k;
        EXPECT_EQ(cipher::DecodePair("\r\n", step), "");
        EXPECT_EQ(step, cipher::NextStep(k));
        step = k;
        // Only the 5 yields a digit, so the result is one character long. At step 4 it is "0",
        // since the fourth table encodes 0 as 5.
        EXPECT_EQ(cipher::DecodePair("G5", step), std::string(1, Through(Dec(k), '5')));
        step = k;
        EXPECT_EQ(cipher::DecodePair("5g", step), std::string(1, Through(Dec(k), '5')));
        step = k;
        EXPECT_EQ(cipher::EncodePair(" b", step), std::string(1, Through(Enc(k), 'B')));
        step = k;
        EXPECT_EQ(cipher::DecodePair("", step), "");
        EXPECT_EQ(step, cipher::NextStep(k));
        step = k;
        EXPECT_EQ(cipher::DecodePair("\xC3\xA9", step), "");
    }
}

TEST(Pair, DecodedCrLfIsByteZero) {
    for (std::uint8_t k = 1; k <= 4; ++k) {
        std::uint8_t step = k;
        // The decoded pair is empty, and HexPairToByte turns an empty pair into 0.
        EXPECT_EQ(cipher::HexPairToByte(cipher::DecodePair("\r\n", step)), 0);
    }
}

} // namespace
} // namespace cipher_test

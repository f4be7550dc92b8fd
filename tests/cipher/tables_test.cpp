// The four substitution tables and their inverses. Their values are part of
// the saved format; golden_test.cpp holds them fixed, every digit of every table.
#include "cipher/cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cipher::DigitAlphabet;

// Checks the tables by themselves first, then through the pair functions, and last the two helpers
// that index them, DigitValue and NextStep. Tables are held by pointer and counted from 0 here,
// while steps count from 1, hence the k - 1 and k + 1. This helper joins a table's sixteen
// characters so that it can be compared with the digit alphabet.
std::string AsString(const cipher::Table& t) {
    return std::string(t.begin(), t.end());
}

TEST(Tables, FourDifferentTables) {
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = a + 1; b < 4; ++b) {
            // The pointers are dereferenced so that contents are compared; two pointers to equal
            // tables would still differ.
            EXPECT_NE(*cipher::EncodeTables[a], *cipher::EncodeTables[b])
                << a + 1 << " vs " << b + 1;
            EXPECT_NE(*cipher::DecodeTables[a], *cipher::DecodeTables[b])
                << a + 1 << " vs " << b + 1;
        }
}

TEST(Tables, NoTableIsTheIdentity) {
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NE(AsString(*cipher::EncodeTables[k]), DigitAlphabet) << "encode " << k + 1;
        EXPECT_NE(AsString(*cipher::DecodeTables[k]), DigitAlphabet) << "decode " << k + 1;
    }
}

// Checked in both directions. With the first table, 0 encodes to E, whose value is 14, so entry 14
// of the decode table must be 0. This also means that no two digits share a code.
TEST(Tables, DecodeTableInvertsEncodeTableForEveryDigit) {
    for (std::size_t k = 0; k < 4; ++k) {
        const cipher::Table& enc = *cipher::EncodeTables[k];
        const cipher::Table& dec = *cipher::DecodeTables[k];
        for (std::size_t i = 0; i < 16; ++i) {
            const int e = cipher::DigitValue(enc[i]);
            // Must stop the test here: a -1 cast to std::size_t would index far outside the table
            // below.
            ASSERT_GE(e, 0);
            EXPECT_EQ(dec[static_cast<std::size_t>(e)], DigitAlphabet[i]) << "table " << k + 1;
            const int d = cipher::DigitValue(dec[i]);
            ASSERT_GE(d, 0);
            EXPECT_EQ(enc[static_cast<std::size_t>(d)], DigitAlphabet[i]) << "table " << k + 1;
        }
    }
}

TEST(Tables, SingleDigitsRoundTripThroughPairFunctionsAtEveryStep) {
    for (std::uint8_t k = 1; k <= 4; ++k)
        for (char c : DigitAlphabet) {
            std::uint8_t step = k;
            const std::string enc = cipher::EncodePair(std::string(1, c), step);
            ASSERT_EQ(enc.size(), 1u);
            EXPECT_EQ(
                enc[0],
                (*cipher::EncodeTables[k - 1])[static_cast<std::size_t>(cipher::DigitValue(c))]);
            step = k;
            EXPECT_EQ(cipher::DecodePair(enc, step), std::string(1, c)) << "step " << int(k);
        }
}

TEST(Tables, DigitValue) {
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(cipher::DigitValue(DigitAlphabet[i]), static_cast<int>(i));
    // Includes the neighbours of the valid ranges: '/' and ':' around the decimal digits, '@' and
    // 'G' around the capitals. Lower case is refused too, so the pair functions cannot rely on
    // DigitValue alone to accept it.
    for (char c : {'a', 'f', 'G', 'g', ' ', '\r', '\n', '\0', '@', '/', ':', '`'})
        EXPECT_EQ(cipher::DigitValue(c), -1) << int(c);
    EXPECT_EQ(cipher::DigitValue(static_cast<char>(0xC1)), -1);
}

// Step 4 goes back to 1 and not to 0, which would give index -1 in the tables.
TEST(Tables, NextStepRotates) {
    EXPECT_EQ(cipher::NextStep(1), 2);
    EXPECT_EQ(cipher::NextStep(2), 3);
    EXPECT_EQ(cipher::NextStep(3), 4);
    EXPECT_EQ(cipher::NextStep(4), 1);
}

} // namespace

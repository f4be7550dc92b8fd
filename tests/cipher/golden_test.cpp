// The golden vectors (tests/support/golden.h), frozen messages: every
// kernel makes them and reads them back, whole and in slices.
#include "tests/cipher/each_kernel.h"
#include "tests/support/cipher_reference.h"
#include "tests/support/golden.h"

#include "cipher/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cipher_test {
namespace {

namespace reference = support::reference;

using support::Golden;
using support::GoldenVectors;

const std::vector<Golden>& Vectors() {
    return GoldenVectors();
}

TEST(Golden, SizesAreAsWritten) {
    for (const Golden& g : Vectors())
        EXPECT_EQ(g.message.size(), 2 * (g.password.size() + 1 + g.text.size())) << g.name;
    EXPECT_EQ(Vectors()[4].password.size(), 20u);
}

CIPHER_TEST_ON_EACH_KERNEL(GoldenOnEachKernel);

TEST_P(GoldenOnEachKernel, EncryptGivesTheFixedDigits) {
    for (const Golden& g : Vectors()) {
        EXPECT_EQ(cipher::EncryptMessage(g.password, g.text), g.message) << g.name;
        EXPECT_EQ(reference::EncryptMessage(g.password, g.text), g.message) << g.name;
    }
}

TEST_P(GoldenOnEachKernel, DecryptGivesTheTextBack) {
    for (const Golden& g : Vectors()) {
        EXPECT_EQ(cipher::DecryptMessage(g.message, g.password), g.text) << g.name;
        EXPECT_EQ(reference::DecryptMessage(g.message, g.password), g.text) << g.name;
    }
}

TEST_P(GoldenOnEachKernel, DecryptAfterOpeningTheSavedFile) {
    // Opening a saved message appends CR LF after the digits: one byte 0 more.
    for (const Golden& g : Vectors())
        EXPECT_EQ(cipher::DecryptMessage(g.message + "\r\n", g.password), g.text + '\0') << g.name;
}

// The coder the editor runs, fed in slices of every size around the
// kernels' widths: an odd digit at a slice's end pairs with the next one.
TEST_P(GoldenOnEachKernel, CoderInSlicesGivesTheSameDigitsAndText) {
    for (const Golden& g : Vectors()) {
        for (std::size_t slice : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u}) {
            cipher::Encoder encoder(g.password);
            std::string digits(encoder.MessageDigits(g.text.size()), '-');
            std::size_t at = encoder.PutPrefix(digits.data());
            for (std::size_t i = 0; i < g.text.size(); i += slice)
                at += encoder.Put(std::string_view(g.text).substr(i, slice), digits.data() + at);
            EXPECT_EQ(at, digits.size()) << g.name << ", slices of " << slice;
            EXPECT_EQ(digits, g.message) << g.name << ", slices of " << slice;
            EXPECT_EQ(encoder.Step(), (g.password.size() + 1 + g.text.size()) % 4 + 1);

            // A stray last digit, as an odd message has, carries nothing.
            for (const std::string& message : {g.message, g.message + "7"}) {
                cipher::Decoder decoder(g.password);
                ASSERT_TRUE(decoder.Check(message)) << g.name;
                const std::string_view body =
                    std::string_view(message).substr(decoder.PrefixDigits());
                std::string text(body.size() / 2, '-');
                std::size_t made = 0;
                for (std::size_t i = 0; i < body.size(); i += slice)
                    made += decoder.Take(body.substr(i, slice), text.data() + made);
                EXPECT_EQ(made, g.text.size()) << g.name << ", slices of " << slice;
                EXPECT_EQ(text, g.text) << g.name << ", slices of " << slice;
                EXPECT_EQ(decoder.Body(message).size(), 2 * g.text.size()) << g.name;
            }
        }
    }
}

TEST_P(GoldenOnEachKernel, CoderRefusesAnotherPasswordAndAShortHead) {
    const Golden& g = Vectors()[3];
    cipher::Decoder other("secreT");
    EXPECT_FALSE(other.Check(g.message));
    cipher::Decoder shortHead(g.password);
    EXPECT_FALSE(shortHead.Check(std::string_view(g.message).substr(0, 13)));
    EXPECT_EQ(shortHead.Step(), 1) << "a head too short moves nothing";
}

} // namespace
} // namespace cipher_test

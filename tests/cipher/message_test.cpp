// The message format: the prefix (password and separator) then the text, every
// byte as an encoded pair, the rotation running on from step 1.
#include "cipher/cipher.h"
#include "cipher/message.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace cipher_test {
namespace {

// The step is a copy, so nothing carries from one call to the next: each expected message names
// the step of every pair itself and checks the rotation of EncryptMessage instead of repeating it.
std::string Pair(std::string_view hex, std::uint8_t step) {
    return cipher::EncodePair(hex, step);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char above 0x7F may be.
std::string LowerCase(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Exactly cipher::PasswordCapacity characters, all different. The tests cut shorter passwords from
// it and append to it for longer ones, so its length must stay in step with that constant.
const std::string Twenty = "abcdefghij0123456789";

TEST(Prefix, PasswordThenSeparator) {
    EXPECT_EQ(cipher::PasswordPrefix(""), "@");
    EXPECT_EQ(cipher::PasswordPrefix("pw"), "pw@");
    EXPECT_EQ(cipher::PasswordPrefix(Twenty), Twenty + "@");
    EXPECT_EQ(cipher::PasswordPrefix(Twenty).size(), 21u);
}

// The three characters past the twentieth are dropped and the separator still follows: 23
// characters give the same 21-character prefix as Twenty alone.
TEST(Prefix, AtMostTwentyOneCharacters) {
    EXPECT_EQ(cipher::PasswordPrefix(Twenty + "XYZ"), Twenty + "@");
}

TEST(Message, SingleLetterUnderEmptyPassword) {
    const std::string m = cipher::EncryptMessage("", "A");
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m, Pair("40", 1) + Pair("41", 2));
    // The literal holds the digits themselves fixed. The line above it would still pass if
    // EncodePair and EncryptMessage changed together.
    EXPECT_EQ(m, "5E4E");
    EXPECT_EQ(cipher::DecryptMessage(m, ""), "A");
}

TEST(Message, EmptyPasswordPrefixIsTheSeparatorOnly) {
    const std::string m = cipher::EncryptMessage("", "");
    EXPECT_EQ(m, Pair("40", 1));
    EXPECT_EQ(cipher::DecryptMessage(m, ""), "");
    // The prefix "x@" needs four digits and this message has two, so it is refused for its length.
    EXPECT_EQ(cipher::DecryptMessage(m, "x"), std::nullopt);
}

TEST(Message, PrefixIsEncodedFromStepOne) {
    EXPECT_EQ(cipher::EncryptMessage("pw", ""), Pair("70", 1) + Pair("77", 2) + Pair("40", 3));
    // The fifth pair is back at step 1: the steps run 1, 2, 3, 4 and wrap, with no restart where
    // the text begins after the separator.
    EXPECT_EQ(cipher::EncryptMessage("pw", "xy"),
              Pair("70", 1) + Pair("77", 2) + Pair("40", 3) + Pair("78", 4) + Pair("79", 1));
}

TEST(Message, TwentyCharacterPasswordGivesFortyTwoDigitPrefix) {
    ASSERT_EQ(Twenty.size(), cipher::PasswordCapacity);
    EXPECT_EQ(cipher::EncryptMessage(Twenty, "").size(), 42u);
    const std::string text = "Twenty characters of password.\r\n";
    const std::string m = cipher::EncryptMessage(Twenty, text);
    EXPECT_EQ(m.size(), 42u + 2 * text.size());
    EXPECT_EQ(cipher::DecryptMessage(m, Twenty), text);
    // The prefix is now 19 characters and '@', so the separator is compared with the '9' that
    // stands twentieth in the message.
    EXPECT_EQ(cipher::DecryptMessage(m, Twenty.substr(0, 19)), std::nullopt);
}

// Only the first twenty of the 25 characters go into the message, hence 42 digits of prefix and 8
// of text. Decrypting must shorten the password the same way or the round trip fails.
TEST(Message, LongerPasswordRoundTrips) {
    const std::string longer = Twenty + "+more";
    const std::string m = cipher::EncryptMessage(longer, "text");
    EXPECT_EQ(m.size(), 42u + 8u);
    EXPECT_EQ(cipher::DecryptMessage(m, longer), "text");
}

TEST(Message, RoundTripsEveryByte) {
    std::string text;
    for (int b = 0; b < 256; ++b)
        text += static_cast<char>(b);
    // "p@ss word" holds the separator itself: a decoder that ended the prefix at the first '@'
    // would give back the wrong text here.
    for (std::string_view pw : {"", "p", "secret", "p@ss word", "\xC3\xA9t\xC3\xA9"}) {
        const std::string m = cipher::EncryptMessage(pw, text);
        EXPECT_EQ(m.size(), 2 * (cipher::PasswordPrefix(pw).size() + text.size()));
        EXPECT_EQ(cipher::DecryptMessage(m, pw), text) << pw;
    }
}

TEST(Message, OutputIsOneLineOfUpperCaseDigits) {
    const std::string m = cipher::EncryptMessage("pw", "two\r\nlines\n\t\x01\xFF");
    for (char c : m)
        EXPECT_GE(cipher::DigitValue(c), 0) << int(c);
}

// The near misses differ in kind: "secre" puts '@' where the message has 't', "secret1" puts '1'
// where it has '@', and "other!" has the right length but other characters.
TEST(Message, WrongPasswordRefused) {
    const std::string m = cipher::EncryptMessage("secret", "hidden");
    EXPECT_EQ(cipher::DecryptMessage(m, "secret"), "hidden");
    EXPECT_EQ(cipher::DecryptMessage(m, "Secret"), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(m, "SECRET"), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(m, "secreT"), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(m, "secre"), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(m, "secret1"), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(m, ""), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(m, "other!"), std::nullopt);
}

// Digits are taken in either case, but that must not spread to the password, whose decoded
// characters are compared exactly.
TEST(Message, PasswordInAnotherLetterCaseRefusedEvenWithTheRightLength) {
    const std::string m = cipher::EncryptMessage("Tavrinel", "x");
    EXPECT_EQ(cipher::DecryptMessage(m, "tavrinel"), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(m, "TAVRINEL"), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(m, "Tavrinel"), "x");
}

// "k@odd tail" is ten pairs, 20 digits. A 21st character is ignored even when it is a valid digit,
// and with 19 digits only nine pairs are whole.
TEST(Message, OddLengthDecodesAsIfTheLastDigitWereAbsent) {
    const std::string text = "odd tail";
    const std::string m = cipher::EncryptMessage("k", text);
    for (char extra : {'0', '7', 'F', 'a', 'z', '\n'})
        EXPECT_EQ(cipher::DecryptMessage(m + extra, "k"), text) << extra;
    // One digit short: the last byte is lost, the rest decodes.
    EXPECT_EQ(cipher::DecryptMessage(m.substr(0, m.size() - 1), "k"),
              text.substr(0, text.size() - 1));
}

// The digits of the inner message are plain text to the outer one, so the passwords must be undone
// last one first.
TEST(Message, NestedEncryptionUndoneByTwoDecrypts) {
    const std::string text = "inner text\r\n\x80";
    const std::string inner = cipher::EncryptMessage("first", text);
    const std::string outer = cipher::EncryptMessage("second", inner);
    EXPECT_EQ(cipher::DecryptMessage(outer, "first"), std::nullopt);
    const auto once = cipher::DecryptMessage(outer, "second");
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(*once, inner);
    EXPECT_EQ(cipher::DecryptMessage(*once, "second"), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage(*once, "first"), text);
}

// "secret@" takes seven pairs, so every cut from 0 to 13 digits is too short; 13 digits hold only
// six whole pairs.
TEST(Message, MessageShorterThanItsPrefixRefused) {
    const std::string m = cipher::EncryptMessage("secret", "");
    ASSERT_EQ(m.size(), 14u);
    for (std::size_t n = 0; n < m.size(); ++n) {
        EXPECT_EQ(cipher::DecryptMessage(m.substr(0, n), "secret"), std::nullopt) << n;
        std::uint8_t step = 3;
        EXPECT_FALSE(cipher::CheckPassword(m.substr(0, n), "secret", step)) << n;
        EXPECT_EQ(step, 3) << "a message too short must not move the step";
    }
    EXPECT_EQ(cipher::DecryptMessage(m, "secret"), "");
    EXPECT_EQ(cipher::DecryptMessage("", ""), std::nullopt);
    EXPECT_EQ(cipher::DecryptMessage("5", ""), std::nullopt);
}

TEST(Message, CrLfAfterTheDigitsDecodesToByteZero) {
    const std::string text = "saved";
    const std::string m = cipher::EncryptMessage("pw", text);
    // CR and LF form one more pair, neither of them a digit. The string is built by count because
    // a "\0" literal would convert to an empty string.
    EXPECT_EQ(cipher::DecryptMessage(m + "\r\n", "pw"), text + std::string(1, '\0'));
    EXPECT_EQ(cipher::DecryptMessage(cipher::EncryptMessage("pw", "") + "\r\n", "pw"),
              std::string(1, '\0'));
}

TEST(Message, LowerCaseDigitsAccepted) {
    const std::string text = "Lower-case digits \xAB\xCD\xEF";
    const std::string m = cipher::EncryptMessage("Pw", text);
    // Makes sure the message has letters among its digits, without which lowering the case would
    // test nothing.
    ASSERT_NE(LowerCase(m), m);
    EXPECT_EQ(cipher::DecryptMessage(LowerCase(m), "Pw"), text);
}

TEST(Message, CheckPasswordLeavesTheStepWhereTheEncoderStood) {
    for (std::size_t len = 0; len <= cipher::PasswordCapacity; ++len) {
        const std::string pw = Twenty.substr(0, len);
        const std::string m = cipher::EncryptMessage(pw, "body");
        std::uint8_t step = 1;
        // With three characters, four pairs use steps 1 to 4 and leave 1; with twenty, 21 pairs
        // leave 2.
        ASSERT_TRUE(cipher::CheckPassword(m, pw, step)) << len;
        // len + 1 pairs were decoded from step 1.
        EXPECT_EQ(step, static_cast<std::uint8_t>((len + 1) % 4 + 1)) << len;
    }
}

TEST(Message, StepRunsOnFromCheckPasswordIntoTheBody) {
    // "pw@" is three pairs at steps 1, 2, 3; the text starts at step 4.
    const std::string text = "xxxxx";
    // The text repeats one character so that its pairs can differ only by step. Digits 6, 8 and 14
    // begin the fourth, fifth and eighth pairs, at steps 4, 1 and 4.
    const std::string m = cipher::EncryptMessage("pw", text);
    EXPECT_EQ(m.substr(6, 2), Pair("78", 4));
    EXPECT_EQ(m.substr(8, 2), Pair("78", 1));
    EXPECT_EQ(m.substr(14, 2), Pair("78", 4));
    std::uint8_t step = 1;
    ASSERT_TRUE(cipher::CheckPassword(m, "pw", step));
    EXPECT_EQ(step, 4);
    std::string out;
    cipher::DecryptBody(m, "pw", step, out);
    EXPECT_EQ(out, text);
    EXPECT_EQ(step, static_cast<std::uint8_t>((3 + text.size()) % 4 + 1));

    // Restarting the body at step 1 does not give the text back.
    std::uint8_t restarted = 1;
    std::string wrong;
    // Only the step differs from the call above, which shows that DecryptBody starts from the step
    // it is handed and does not work it out from the password.
    cipher::DecryptBody(m, "pw", restarted, wrong);
    EXPECT_NE(wrong, text);
}

TEST(Message, EncryptTextStartsAtStepOneAndAppends) {
    std::string out = "kept:";
    std::uint8_t step = 3; // whatever it was, EncryptText starts from 1
    cipher::EncryptText("pw", "xy", step, out);
    // Had the 3 been used, the digits would differ and the five pairs would leave step 4 instead
    // of 2.
    EXPECT_EQ(out, "kept:" + cipher::EncryptMessage("pw", "xy"));
    EXPECT_EQ(step, 2); // five pairs from step 1
}

TEST(Message, DecryptBodyAppends) {
    const std::string m = cipher::EncryptMessage("", "body");
    std::uint8_t step = 1;
    // Must come before DecryptBody: it moves the step past the separator's pair, from 1 to 2,
    // where the body was encoded.
    ASSERT_TRUE(cipher::CheckPassword(m, "", step));
    std::string out = "kept:";
    cipher::DecryptBody(m, "", step, out);
    EXPECT_EQ(out, "kept:body");
}

} // namespace
} // namespace cipher_test

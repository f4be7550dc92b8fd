// libFuzzer target for the cipher layer.
//
// Input: the first byte picks a password length 0..20 (byte % 21); that many
// following bytes (or fewer, if the input ends) are the password, the rest is
// the text. Checked, aborting on any difference:
//  - EncryptMessage then DecryptMessage gives the text back, also through
//    CheckPassword + DecryptBody, after the CR LF a saved file gets (one more
//    byte 0) and with the digits in lower case; the message equals the
//    pair-by-pair reference's and a wrong password is refused;
//  - the coder fed in slices gives the same message, and the same text of
//    the raw bytes;
//  - the raw input bytes decrypted as a message under the password (must not
//    crash) give what the reference gives;
//  - the fast DecodeDigits and EncodeBytes on the raw bytes, from a start
//    step also picked by the first byte (1 + byte / 21 % 4), equal the
//    pair-by-pair reference (tests/support/cipher_reference.h).
// All of it once on the portable loops and once on the AVX2 ones, where the
// processor has them (cipher/kernels.h).
#include "tests/support/cipher_reference.h"

#include "cipher/cipher.h"
#include "cipher/kernels.h"
#include "cipher/message.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

namespace reference = support::reference;

[[noreturn]] void Fail(const char* what, const char* kernel, std::string_view password,
                       std::string_view text) {
    std::fprintf(stderr, "cipher_fuzz: %s on the %s kernel (password %zu bytes, text %zu bytes)\n",
                 what, kernel, password.size(), text.size());
    std::abort();
}

const char* Name(cipher::kernels::Kernel kernel) {
    return kernel == cipher::kernels::Kernel::Avx2 ? "AVX2" : "scalar";
}

#define CHECK(cond, what)                                                                          \
    do {                                                                                           \
        if (!(cond))                                                                               \
            Fail(what, Name(kernel), password, text);                                              \
    } while (0)

std::string LowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void CheckOn(cipher::kernels::Kernel kernel, const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::size_t passwordLength = std::min<std::size_t>(data[0] % 21, size - 1);
    const std::string_view password = raw.substr(1, passwordLength);
    const std::string_view text = raw.substr(1 + passwordLength);

    // Round trip.
    const std::string message = cipher::EncryptMessage(password, text);
    CHECK(message.size() == 2 * (password.size() + 1 + text.size()), "message length");
    CHECK(message == reference::EncryptMessage(password, text), "message differs from reference");
    for (char c : message)
        CHECK(cipher::DigitValue(c) >= 0, "message holds a character that is not a digit");
    const auto back = cipher::DecryptMessage(message, password);
    CHECK(back.has_value(), "own password refused");
    CHECK(*back == text, "round trip lost the text");

    // The editor's two-call path, the step running on from the check.
    std::uint8_t step = 1;
    CHECK(cipher::CheckPassword(message, password, step), "CheckPassword refused own password");
    CHECK(step == (password.size() + 1) % 4 + 1, "step after CheckPassword");
    std::string body;
    cipher::DecryptBody(message, password, step, body);
    CHECK(body == text, "DecryptBody lost the text");

    // The editor's coder, fed in slices whose size the first byte picks: an
    // odd digit at a slice's end waits for the next slice.
    {
        const std::size_t slice = data[0] % 7 + 1;
        cipher::Encoder encoder(password);
        std::string digits(encoder.MessageDigits(text.size()), '-');
        std::size_t at = encoder.PutPrefix(digits.data());
        for (std::size_t i = 0; i < text.size(); i += slice)
            at += encoder.Put(text.substr(i, slice), digits.data() + at);
        CHECK(digits == message, "coder in slices differs from EncryptMessage");
        cipher::Decoder decoder(password);
        if (decoder.Check(raw)) {
            const std::string_view body = raw.substr(decoder.PrefixDigits());
            std::string sliced(body.size() / 2, '-');
            std::size_t made = 0;
            for (std::size_t i = 0; i < body.size(); i += slice)
                made += decoder.Take(body.substr(i, slice), sliced.data() + made);
            sliced.resize(made);
            CHECK(sliced == cipher::DecryptMessage(raw, password),
                  "coder in slices differs from DecryptMessage");
        }
    }

    // As opened from a saved file, and in lower case.
    CHECK(cipher::DecryptMessage(message + "\r\n", password) == std::string(text) + '\0',
          "CR LF tail is not one byte 0");
    CHECK(cipher::DecryptMessage(LowerCase(message), password) == text, "lower-case digits");

    // A different password is refused (flip the last password byte, or add one).
    std::string other(password);
    if (other.empty())
        other = "x";
    else
        other.back() = static_cast<char>(other.back() ^ 1);
    CHECK(!cipher::DecryptMessage(message, other).has_value(), "wrong password accepted");

    // Raw bytes decrypted as a message: must not crash, must agree with the reference.
    CHECK(cipher::DecryptMessage(raw, password) == reference::DecryptMessage(raw, password),
          "DecryptMessage of raw bytes differs from reference");
    CHECK(cipher::DecryptMessage(text, password) == reference::DecryptMessage(text, password),
          "DecryptMessage of the text differs from reference");

    // Fast paths against the pair-by-pair reference on the raw bytes.
    {
        const auto k = static_cast<std::uint8_t>(1 + data[0] / 21 % 4);
        std::uint8_t fastStep = k, refStep = k;
        std::string fast, ref;
        cipher::DecodeDigits(raw, fastStep, fast);
        reference::DecodeDigits(raw, refStep, ref);
        CHECK(fast == ref, "DecodeDigits differs from reference");
        CHECK(fastStep == refStep, "DecodeDigits step differs from reference");

        fastStep = k, refStep = k;
        fast.clear(), ref.clear();
        cipher::EncodeBytes(raw, fastStep, fast);
        reference::EncodeBytes(raw, refStep, ref);
        CHECK(fast == ref, "EncodeBytes differs from reference");
        CHECK(fastStep == refStep, "EncodeBytes step differs from reference");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    for (auto kernel : {cipher::kernels::Kernel::Scalar, cipher::kernels::Kernel::Avx2})
        if (cipher::kernels::Select(kernel))
            CheckOn(kernel, data, size);
    return 0;
}

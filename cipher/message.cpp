/*
 * Turns bytes into pairs of digits and back, with four rotation steps taking turns from byte to
 * byte. The step lives with the caller and is passed by reference, so consecutive calls continue
 * one sequence, and a decoder must start each piece at the step the encoder had there. EncryptText
 * writes the password prefix and then the text; reading goes through CheckPassword first, and
 * DecryptBody takes over the step it leaves.
 */
#include "cipher/message.h"

#include "cipher/cipher.h"
#include "cipher/kernels.h"

#include <algorithm>

namespace cipher {

namespace {

// Both directions go through a buffer small enough to stay in the first-level
// cache, so that the output is written once, by append, and not first cleared
// by a resize.
constexpr std::size_t Chunk = 4096;

} // namespace

// A longer password is cut, not refused, so two passwords that agree in their first 20 characters
// give the same prefix.
std::string PasswordPrefix(std::string_view password) {
    std::string prefix(password.substr(0, PasswordCapacity));
    prefix += Separator;
    return prefix;
}

void EncodeBytesTo(std::string_view bytes, std::uint8_t& rotationStep, char* out) {
    const auto encode =
        kernels::Active() == kernels::Kernel::Avx2 ? kernels::EncodeAvx2 : kernels::EncodeScalar;
    const std::size_t s = rotationStep - 1u;
    encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), s & 3, out);
    // Only the length decides the next step: from step 3, six bytes give s = 2 and (2 + 6) % 4 + 1
    // = 1.
    rotationStep = static_cast<std::uint8_t>((s + bytes.size()) % 4 + 1);
}

void DecodeDigitsTo(std::string_view digits, std::uint8_t& rotationStep, char* out) {
    const auto decode =
        kernels::Active() == kernels::Kernel::Avx2 ? kernels::DecodeAvx2 : kernels::DecodeScalar;
    const std::size_t s = rotationStep - 1u;
    const std::size_t n = digits.size() / 2;
    decode(reinterpret_cast<const unsigned char*>(digits.data()), n, s & 3,
           reinterpret_cast<unsigned char*>(out));
    rotationStep = static_cast<std::uint8_t>((s + n) % 4 + 1);
}

void EncodeBytes(std::string_view bytes, std::uint8_t& rotationStep, std::string& out) {
    // This may move the storage of out, so bytes must not be a view into it.
    out.reserve(out.size() + 2 * bytes.size());
    char buffer[2 * Chunk];
    for (std::size_t i = 0; i < bytes.size(); i += Chunk) {
        const std::string_view chunk = bytes.substr(i, Chunk);
        EncodeBytesTo(chunk, rotationStep, buffer);
        out.append(buffer, 2 * chunk.size());
    }
}

void DecodeDigits(std::string_view digits, std::uint8_t& rotationStep, std::string& out) {
    out.reserve(out.size() + digits.size() / 2);
    char buffer[Chunk];
    // The bound skips a lone last digit: with 8193 digits the second round, at i = 8192, does not
    // run.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2 * Chunk) {
        const std::string_view chunk = digits.substr(i, 2 * Chunk);
        DecodeDigitsTo(chunk, rotationStep, buffer);
        out.append(buffer, chunk.size() / 2);
    }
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
    // Moves the step even when the comparison then fails, so another try needs it set back to 1.
    DecodeDigits(message.substr(0, 2 * expected.size()), rotationStep, got);
    return got == expected;
}

void DecryptBody(std::string_view message, std::string_view password, std::uint8_t& rotationStep,
                 std::string& out) {
    const std::size_t prefixDigits = 2 * PasswordPrefix(password).size();
    // A message of the prefix alone leaves out as it is, which DecryptMessage returns as an empty
    // string, not as nullopt.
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

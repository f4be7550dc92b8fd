/*
 * Turns text into an encoded message and back on top of the bulk loops of the kernels. The two
 * pointer functions do the coding and carry the rotation step; the string functions and the
 * Encoder and Decoder classes go through them. A message is the encoded prefix followed by the
 * encoded text under one unbroken rotation, so the prefix comes first and slices follow in order.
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

// A longer password is cut to its first 20 characters, so two that differ only after those give
// the same prefix. An empty one gives "@".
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
    // The step moves on by one per byte, modulo four: from step 3, six bytes use 3, 4, 1, 2, 3, 4,
    // and (2 + 6) % 4 + 1 leaves 1.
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
    // This may move the string's storage, so `bytes` must not view `out`.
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
    // Full chunks hold an even number of digits, so no pair is split between two rounds. The
    // condition stops before a lone last digit: 8193 digits take one round.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2 * Chunk) {
        const std::string_view chunk = digits.substr(i, 2 * Chunk);
        DecodeDigitsTo(chunk, rotationStep, buffer);
        out.append(buffer, chunk.size() / 2);
    }
}

Encoder::Encoder(std::string_view password, std::uint8_t rotationStep)
    : prefix_(PasswordPrefix(password)), step_(rotationStep) {}

std::size_t Encoder::PutPrefix(char* out) {
    // The prefix restarts the rotation whatever step the constructor was given; that step matters
    // only to a Put without a PutPrefix before it.
    step_ = 1;
    return Put(prefix_, out);
}

std::size_t Encoder::Put(std::string_view slice, char* out) {
    EncodeBytesTo(slice, step_, out);
    return 2 * slice.size();
}

Decoder::Decoder(std::string_view password, std::uint8_t rotationStep)
    : prefix_(PasswordPrefix(password)), step_(rotationStep) {}

bool Decoder::Check(std::string_view message) {
    if (message.size() < PrefixDigits())
        return false;
    // Room for the longest prefix, 20 password characters and the separator. Comparing the
    // separator too makes "ab" fail on a message made with "abc".
    char got[PasswordCapacity + 1];
    DecodeDigitsTo(message.substr(0, PrefixDigits()), step_, got);
    return std::string_view(got, prefix_.size()) == prefix_;
}

std::string_view Decoder::Body(std::string_view message) const {
    if (message.size() <= PrefixDigits())
        return {};
    const std::string_view body = message.substr(PrefixDigits());
    return body.substr(0, body.size() / 2 * 2);
}

// `out` needs room for (digits.size() + 1) / 2 bytes. The slices "ABC" and "D" give one byte each:
// C waits without moving the step until D completes its pair.
std::size_t Decoder::Take(std::string_view digits, char* out) {
    std::size_t made = 0;
    if (hasPending_ && !digits.empty()) {
        const char pair[2] = {pending_, digits.front()};
        DecodeDigitsTo(std::string_view(pair, 2), step_, out);
        digits.remove_prefix(1);
        hasPending_ = false;
        made = 1;
    }
    DecodeDigitsTo(digits, step_, out + made);
    made += digits.size() / 2;
    // Parity is taken after a waiting digit has used up the first character; an empty slice leaves
    // that digit waiting.
    if (digits.size() % 2 != 0) {
        pending_ = digits.back();
        hasPending_ = true;
    }
    return made;
}

namespace {

// A full slice gives at most 4096 bytes even when a digit was waiting: 1 + 8191 / 2.
void TakeBody(Decoder& decoder, std::string_view body, std::string& out) {
    out.reserve(out.size() + body.size() / 2);
    char buffer[Chunk];
    for (std::size_t i = 0; i < body.size(); i += 2 * Chunk)
        out.append(buffer, decoder.Take(body.substr(i, 2 * Chunk), buffer));
}

} // namespace

// The incoming `rotationStep` has no effect, as PutPrefix sets 1; only the final step is handed
// back.
void EncryptText(std::string_view password, std::string_view text, std::uint8_t& rotationStep,
                 std::string& out) {
    Encoder encoder(password, rotationStep);
    out.reserve(out.size() + encoder.MessageDigits(text.size()));
    char buffer[2 * Chunk];
    out.append(buffer, encoder.PutPrefix(buffer));
    for (std::size_t i = 0; i < text.size(); i += Chunk)
        out.append(buffer, encoder.Put(text.substr(i, Chunk), buffer));
    rotationStep = encoder.Step();
}

bool CheckPassword(std::string_view message, std::string_view password,
                   std::uint8_t& rotationStep) {
    Decoder decoder(password, rotationStep);
    const bool ok = decoder.Check(message);
    // Written back after a mismatch as well, when the step has already moved past the prefix.
    rotationStep = decoder.Step();
    return ok;
}

void DecryptBody(std::string_view message, std::string_view password, std::uint8_t& rotationStep,
                 std::string& out) {
    Decoder decoder(password, rotationStep);
    TakeBody(decoder, decoder.Body(message), out);
    rotationStep = decoder.Step();
}

std::string EncryptMessage(std::string_view password, std::string_view text) {
    std::string out;
    std::uint8_t step = 1;
    EncryptText(password, text, step, out);
    return out;
}

// One decoder serves both calls, so the body continues at the step Check left. An empty text comes
// back as an empty string, distinct from the nullopt of a failed check.
std::optional<std::string> DecryptMessage(std::string_view message, std::string_view password) {
    Decoder decoder(password);
    if (!decoder.Check(message))
        return std::nullopt;
    std::string text;
    TakeBody(decoder, decoder.Body(message), text);
    return text;
}

} // namespace cipher

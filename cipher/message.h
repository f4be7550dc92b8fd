// The encrypted message: every byte of the password, the separator and the
// text as an encoded pair, the rotation running on from step 1 without a break.
// The password is carried in the message, not used as a key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cipher {

inline constexpr char Separator = '@';
inline constexpr std::size_t PasswordCapacity = 20;

// The password followed by the separator: 1 to 21 characters.
std::string PasswordPrefix(std::string_view password);

// Appends the pair of every byte of `bytes` to `out`, rotating from `rotationStep`.
void EncodeBytes(std::string_view bytes, std::uint8_t& rotationStep, std::string& out);
// The same into the 2 * bytes.size() characters at `out`, for callers that
// own the storage the message goes to.
void EncodeBytesTo(std::string_view bytes, std::uint8_t& rotationStep, char* out);

// Appends one byte for each whole pair of `digits` (an odd last character is
// ignored), rotating from `rotationStep`.
void DecodeDigits(std::string_view digits, std::uint8_t& rotationStep, std::string& out);
// The same into the digits.size() / 2 bytes at `out`.
void DecodeDigitsTo(std::string_view digits, std::uint8_t& rotationStep, char* out);

// Appends the message of `text` under `password` to `out`; the step starts at 1.
void EncryptText(std::string_view password, std::string_view text, std::uint8_t& rotationStep,
                 std::string& out);

// Decodes the head of `message` as a prefix and compares it with the
// password's, byte for byte. On success the step stands where the encoder stood
// after the prefix. A message too short for the prefix fails without moving it.
bool CheckPassword(std::string_view message, std::string_view password, std::uint8_t& rotationStep);

// After a successful CheckPassword with the same password: appends the text
// that the rest of the message carries.
void DecryptBody(std::string_view message, std::string_view password, std::uint8_t& rotationStep,
                 std::string& out);

// The message of a text made a slice at a time, into storage the caller
// owns: the prefix first, then the text's slices in order.
class Encoder {
public:
    explicit Encoder(std::string_view password, std::uint8_t rotationStep = 1);
    // The digits of the whole message of a text of `textSize` bytes.
    std::size_t MessageDigits(std::size_t textSize) const {
        return 2 * (prefix_.size() + textSize);
    }
    std::size_t PrefixDigits() const { return 2 * prefix_.size(); }
    // Writes the prefix's PrefixDigits() digits at `out`.
    std::size_t PutPrefix(char* out);
    // Writes the 2 * slice.size() digits of the next slice of the text at `out`.
    std::size_t Put(std::string_view slice, char* out);
    std::uint8_t Step() const { return step_; }

private:
    std::string prefix_;
    std::uint8_t step_;
};

// A message read back a slice at a time: the password checked on its head,
// then the body's digits turned into bytes, into storage the caller owns.
class Decoder {
public:
    explicit Decoder(std::string_view password, std::uint8_t rotationStep = 1);
    std::size_t PrefixDigits() const { return 2 * prefix_.size(); }
    // Whether the head of `message` carries the password. A message too short
    // for the prefix fails without moving the step; otherwise the step stands
    // where the encoder stood after the prefix.
    bool Check(std::string_view message);
    // The digits after the prefix, an odd last digit left out: it carries nothing.
    std::string_view Body(std::string_view message) const;
    // Writes one byte for each pair of the next slice of the body at `out`
    // and says how many. A digit left over at a slice's end pairs with the
    // next slice's first; at the message's end it is ignored.
    std::size_t Take(std::string_view digits, char* out);
    std::uint8_t Step() const { return step_; }

private:
    std::string prefix_;
    std::uint8_t step_;
    char pending_ = 0;
    bool hasPending_ = false;
};

// Both steps at once, for callers that keep no state of their own.
std::string EncryptMessage(std::string_view password, std::string_view text);
std::optional<std::string> DecryptMessage(std::string_view message, std::string_view password);

} // namespace cipher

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

// Both steps at once, for callers that keep no state of their own.
std::string EncryptMessage(std::string_view password, std::string_view text);
std::optional<std::string> DecryptMessage(std::string_view message, std::string_view password);

} // namespace cipher

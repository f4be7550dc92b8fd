// The pair-by-pair reference: the message format written out as a plain loop
// over the straightforward functions of cipher.h, one pair at a time. The fast
// table-driven paths of message.cpp must give exactly what these give, for
// every input, digits or not.
#pragma once

#include "cipher/cipher.h"
#include "cipher/message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support::reference {

// Appends the encoded pair of every byte, rotating from `step`.
inline void EncodeBytes(std::string_view bytes, std::uint8_t& step, std::string& out) {
    for (char c : bytes)
        out += cipher::EncodePair(cipher::ByteToHexPair(static_cast<std::uint8_t>(c)), step);
}

// Appends one byte per whole pair of `digits` (an odd last character ignored).
inline void DecodeDigits(std::string_view digits, std::uint8_t& step, std::string& out) {
    for (std::size_t i = 0; i + 2 <= digits.size(); i += 2)
        out +=
            static_cast<char>(cipher::HexPairToByte(cipher::DecodePair(digits.substr(i, 2), step)));
}

// The prefix written out independently of cipher::PasswordPrefix.
inline std::string Prefix(std::string_view password) {
    std::string prefix(password.substr(0, cipher::PasswordCapacity));
    prefix += cipher::Separator;
    return prefix;
}

inline std::string EncryptMessage(std::string_view password, std::string_view text) {
    std::string out;
    std::uint8_t step = 1;
    EncodeBytes(Prefix(password), step, out);
    EncodeBytes(text, step, out);
    return out;
}

inline std::optional<std::string> DecryptMessage(std::string_view message,
                                                 std::string_view password) {
    const std::string prefix = Prefix(password);
    if (message.size() < 2 * prefix.size())
        return std::nullopt;
    std::uint8_t step = 1;
    std::string head;
    DecodeDigits(message.substr(0, 2 * prefix.size()), step, head);
    if (head != prefix)
        return std::nullopt;
    std::string text;
    DecodeDigits(message.substr(2 * prefix.size()), step, text);
    return text;
}

} // namespace support::reference

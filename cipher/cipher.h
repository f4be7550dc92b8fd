// Digit substitution: every byte as two hexadecimal digits, each digit replaced
// through one of four fixed tables chosen by a step that rotates once per pair.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace cipher {

inline constexpr std::string_view DigitAlphabet = "0123456789ABCDEF";

using Table = std::array<char, 16>;

constexpr Table MakeTable(std::string_view digits) {
    Table t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = digits[i];
    return t;
}

// Every message ever written depends on these four values: changing one of
// them makes all saved messages unreadable. They must never change.
inline constexpr Table EncodeTable1 = MakeTable("E39F5DC4B0A27861");
inline constexpr Table EncodeTable2 = MakeTable("1E284FD3ABC65790");
inline constexpr Table EncodeTable3 = MakeTable("821D637A054F9BEC");
inline constexpr Table EncodeTable4 = MakeTable("5ABF9C872E16403D");

// Value 0 to 15 of an upper-case digit, -1 for any other character.
constexpr int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr Table Invert(const Table& t) {
    Table inverse{};
    for (std::size_t i = 0; i < t.size(); ++i)
        inverse[static_cast<std::size_t>(DigitValue(t[i]))] = DigitAlphabet[i];
    return inverse;
}

constexpr bool IsPermutation(const Table& t) {
    unsigned seen = 0;
    for (char c : t) {
        int v = DigitValue(c);
        if (v < 0)
            return false;
        seen |= 1u << v;
    }
    return seen == 0xFFFFu;
}

static_assert(IsPermutation(EncodeTable1) && IsPermutation(EncodeTable2) &&
              IsPermutation(EncodeTable3) && IsPermutation(EncodeTable4));

inline constexpr Table DecodeTable1 = Invert(EncodeTable1);
inline constexpr Table DecodeTable2 = Invert(EncodeTable2);
inline constexpr Table DecodeTable3 = Invert(EncodeTable3);
inline constexpr Table DecodeTable4 = Invert(EncodeTable4);

inline constexpr std::array<const Table*, 4> EncodeTables = {&EncodeTable1, &EncodeTable2,
                                                             &EncodeTable3, &EncodeTable4};
inline constexpr std::array<const Table*, 4> DecodeTables = {&DecodeTable1, &DecodeTable2,
                                                             &DecodeTable3, &DecodeTable4};

// The rotation step runs 1, 2, 3, 4, 1, ...
constexpr std::uint8_t NextStep(std::uint8_t step) {
    return step == 4 ? 1 : step + 1;
}

// The pair functions read a lower-case "a" to "f" as its upper-case digit.
constexpr char FoldDigitCase(char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "0A" for 10, "FF" for 255.
std::string ByteToHexPair(std::uint8_t b);

// Both digits through the table of `rotationStep`, which then advances. A
// lower-case "a" to "f" counts as its upper-case digit; any other character
// that is not a digit yields no digit, so the result can be shorter than two.
std::string EncodePair(std::string_view pair, std::uint8_t& rotationStep);
std::string DecodePair(std::string_view pair, std::uint8_t& rotationStep);

// Up to two characters as a hexadecimal number; characters that are not
// digits count 0 ("41" is 65, "A" is 10, "" is 0).
constexpr std::uint8_t HexPairToByte(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        const int v = DigitValue(FoldDigitCase(c));
        value = value * 16 + static_cast<unsigned>(v < 0 ? 0 : v);
    }
    return static_cast<std::uint8_t>(value);
}

// The same functions writing their digits through `out` and returning its end:
// the only place the rules are written, and usable at compile time, so that
// the fast tables of cipher/kernels*.cpp are computed from them.
template <std::output_iterator<char> Out> constexpr Out ByteToHexPair(std::uint8_t b, Out out) {
    *out++ = DigitAlphabet[b >> 4];
    *out++ = DigitAlphabet[b & 15];
    return out;
}

template <std::output_iterator<char> Out>
constexpr Out SubstituteDigits(std::string_view pair, const Table& table, Out out) {
    for (char c : pair) {
        const int v = DigitValue(FoldDigitCase(c));
        if (v >= 0)
            *out++ = table[static_cast<std::size_t>(v)];
    }
    return out;
}

template <std::output_iterator<char> Out>
constexpr Out EncodePair(std::string_view pair, std::uint8_t& rotationStep, Out out) {
    out = SubstituteDigits(pair, *EncodeTables[rotationStep - 1u], out);
    rotationStep = NextStep(rotationStep);
    return out;
}

template <std::output_iterator<char> Out>
constexpr Out DecodePair(std::string_view pair, std::uint8_t& rotationStep, Out out) {
    out = SubstituteDigits(pair, *DecodeTables[rotationStep - 1u], out);
    rotationStep = NextStep(rotationStep);
    return out;
}

} // namespace cipher

#include "cipher/cipher.h"

namespace cipher {

namespace {

int DigitValueAnyCase(char c) {
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return DigitValue(c);
}

std::string Substitute(std::string_view pair, const Table& table) {
    std::string out;
    for (char c : pair) {
        int v = DigitValueAnyCase(c);
        if (v >= 0)
            out += table[static_cast<std::size_t>(v)];
    }
    return out;
}

} // namespace

std::string ByteToHexPair(std::uint8_t b) {
    return {DigitAlphabet[b >> 4], DigitAlphabet[b & 15]};
}

std::string EncodePair(std::string_view pair, std::uint8_t& rotationStep) {
    std::string out = Substitute(pair, *EncodeTables[rotationStep - 1]);
    rotationStep = NextStep(rotationStep);
    return out;
}

std::string DecodePair(std::string_view pair, std::uint8_t& rotationStep) {
    std::string out = Substitute(pair, *DecodeTables[rotationStep - 1]);
    rotationStep = NextStep(rotationStep);
    return out;
}

std::uint8_t HexPairToByte(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        int v = DigitValueAnyCase(c);
        value = value * 16 + static_cast<unsigned>(v < 0 ? 0 : v);
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace cipher

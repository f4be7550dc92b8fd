/*
 * Returns the digits written by the header's iterator templates as new strings.
 */
#include "cipher/cipher.h"

#include <iterator>

namespace cipher {

std::string ByteToHexPair(std::uint8_t b) {
    std::string out;
    ByteToHexPair(b, std::back_inserter(out));
    return out;
}

std::string EncodePair(std::string_view pair, std::uint8_t& rotationStep) {
    std::string out;
    // The step less one indexes the four tables, so it must arrive as 1 to 4.
    EncodePair(pair, rotationStep, std::back_inserter(out));
    return out;
}

std::string DecodePair(std::string_view pair, std::uint8_t& rotationStep) {
    std::string out;
    DecodePair(pair, rotationStep, std::back_inserter(out));
    return out;
}

} // namespace cipher

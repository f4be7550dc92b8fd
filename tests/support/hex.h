// Whether a text is what a message is made of.
#pragma once

#include <string_view>

namespace support {

// Only the digits 0 to 9 and A to F (an empty text too).
constexpr bool AllUpperCaseHexDigits(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace support

// A text long enough for work that reports between slices to report several
// times, and to be stopped between them.
#pragma once

#include "editor/work.h"

#include <string>

namespace support {

inline std::string SeveralSlicesOfText() {
    std::string text;
    const std::string line = "A line of text, long enough to count\r\n";
    while (text.size() < 3 * editor::WorkSlice)
        text += line;
    return text;
}

} // namespace support

// The reader's line rules followed one byte at a time, as plainly as they are
// said: the oracle that the fast reader is checked against.
#pragma once

#include <string>
#include <string_view>

namespace support {

inline std::string ReadLinesByteAtATime(std::string_view fileBytes) {
    std::string text;
    std::string line;
    bool inLine = false; // a byte other than a line end has been seen
    bool cut = false;    // a NUL ended what is kept of the line
    auto endLine = [&] {
        text += line;
        if (!cut)
            text += "\r\n";
        line.clear();
        inLine = false;
        cut = false;
    };
    for (std::size_t i = 0; i < fileBytes.size(); ++i) {
        const char c = fileBytes[i];
        if (c == 26)
            break;
        if (c == '\r') {
            endLine();
            if (i + 1 < fileBytes.size() && fileBytes[i + 1] == '\n')
                ++i;
            continue;
        }
        inLine = true;
        if (c == '\0')
            cut = true;
        else if (!cut)
            line += c;
    }
    if (inLine)
        endLine();
    return text;
}

} // namespace support

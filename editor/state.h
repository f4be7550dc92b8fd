// Everything the editor knows besides the text area's own text.
#pragma once

#include "cipher/message.h"
#include "editor/filelayer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor {

// A text that keeps at most `Capacity` characters of whatever is assigned.
template <std::size_t Capacity> class ShortString {
public:
    ShortString() = default;
    ShortString& operator=(std::string_view text) {
        text_.assign(text.substr(0, Capacity));
        return *this;
    }
    const std::string& str() const { return text_; }
    operator std::string_view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.text_ == b; }

private:
    std::string text_;
};

struct EditorState {
    ShortString<cipher::PasswordCapacity> Password;
    std::string CurrentFileName;
    std::string LineText; // the reader's buffer: what it splits the file into
    std::string ResultText;
    std::uint8_t RotationStep = 1;
    FileHandle DocFile;
    // The file DiskStampName named when it was last read or written here.
    FileStamp DiskStamp;
    std::string DiskStampName;
    std::uint8_t Modified = 0;
    std::uint8_t SaveCancelled = 0;
    std::uint8_t PasswordOk = 0;
};

} // namespace editor

// The text as bytes, in a gap buffer so that typing anywhere costs what it
// changes, with an index of its line breaks (CR LF pairs). No widget here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace windows {

class TextBuffer {
public:
    std::size_t Size() const { return data_.size() - (gapEnd_ - gapStart_); }
    char At(std::size_t offset) const {
        return offset < gapStart_ ? data_[offset] : data_[offset + (gapEnd_ - gapStart_)];
    }
    std::string Copy(std::size_t from, std::size_t to) const;
    // The longest run of stored bytes from `offset` that lies in one piece.
    std::string_view PieceAt(std::size_t offset) const;

    // Replaces the whole text, taken up to its first byte 0. Throws
    // std::bad_alloc with nothing changed when there is no room.
    void Assign(std::string_view bytes);
    // Replaces `removed` bytes at `offset` with `inserted`; the same
    // guarantee.
    void Replace(std::size_t offset, std::size_t removed, std::string_view inserted);

    // Lines are what the breaks separate; line 0 starts at 0. A lone CR or
    // LF belongs to its line.
    std::size_t LineCount() const { return breaks_.size() + 1; }
    std::size_t LineOf(std::size_t offset) const;
    std::size_t LineStart(std::size_t line) const { return line == 0 ? 0 : breaks_[line - 1] + 2; }
    // Where the line's break (its CR) stands, or the end of the text.
    std::size_t LineEnd(std::size_t line) const {
        return line < breaks_.size() ? breaks_[line] : Size();
    }
    // Whether `offset` stands between the CR and the LF of a break.
    bool InsideBreak(std::size_t offset) const {
        return offset > 0 && offset < Size() && At(offset - 1) == '\r' && At(offset) == '\n';
    }

private:
    void MoveGap(std::size_t offset);
    void Reserve(std::size_t extra);
    // Adds the breaks that start in [from, to) of the present text.
    void IndexBreaks(std::size_t from, std::size_t to, std::vector<std::size_t>& out) const;

    std::vector<char> data_;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
    std::vector<std::size_t> breaks_; // offsets of the CR of every CR LF
};

} // namespace windows

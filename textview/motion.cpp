// The caret and the selection: words, rows and lines to move by.
#include "textview/viewstate.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace textview {

// Words within a line, as desktop text fields have them: a run of
// punctuation is a word of its own, spaces are between words.
namespace {

using Kind = ByteKind;

constexpr auto Kinds = [] {
    std::array<Kind, 256> kinds{};
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        kinds[byte] = IsSpaceByte(byte)         ? Kind::Space
                      : IsPunctuationByte(byte) ? Kind::Punctuation
                                                : Kind::Letter;
    }
    return kinds;
}();

Kind KindOf(char byte) {
    return Kinds[static_cast<unsigned char>(byte)];
}

} // namespace

// A run of bytes of one kind is looked through where it is stored, a piece
// at a time: a word of millions of digits (a message) is one word, found at
// the speed of a byte search.
std::size_t TextView::Impl::SkipForward(std::size_t from, std::size_t limit, ByteKind kind) const {
    while (from < limit) {
        const std::string_view piece = buffer.PieceAt(from);
        const std::size_t n = std::min(piece.size(), limit - from);
        std::size_t k = 0;
        while (k < n && KindOf(piece[k]) == kind)
            ++k;
        from += k;
        if (k < n || n == 0)
            break;
    }
    return from;
}

std::size_t TextView::Impl::SkipBackward(std::size_t from, std::size_t limit, ByteKind kind) const {
    while (from > limit) {
        const std::string_view piece = buffer.PieceBefore(from);
        const std::size_t n = std::min(piece.size(), from - limit);
        std::size_t k = 0;
        while (k < n && KindOf(piece[piece.size() - 1 - k]) == kind)
            ++k;
        from -= k;
        if (k < n || n == 0)
            break;
    }
    return from;
}

// Words within a line, as desktop text fields have them: a run of
// punctuation is a word of its own, spaces are between words.
std::size_t TextView::Impl::BackOverWord(std::size_t from, std::size_t lineStart) const {
    std::size_t i = SkipBackward(from, lineStart, Kind::Space);
    if (i > lineStart)
        i = SkipBackward(i, lineStart, KindOf(buffer.At(i - 1)));
    return i;
}

std::size_t TextView::Impl::OverWord(std::size_t from, std::size_t lineEnd) const {
    if (from >= lineEnd)
        return from;
    const Kind kind = KindOf(buffer.At(from));
    // From a space, on over the spaces only as far as a word would go.
    return kind == Kind::Space ? from : SkipForward(from, lineEnd, kind);
}

// Ctrl+Left and Ctrl+Right: the spaces after a word go with it, and a
// line's start and end are stops of their own.
std::size_t TextView::Impl::WordBefore(std::size_t offset) const {
    offset = Clamp(offset);
    const std::size_t start = buffer.LineStart(buffer.LineOf(offset));
    if (offset == start)
        return offset == 0 ? 0 : buffer.LineEnd(buffer.LineOf(offset) - 1);
    return BackOverWord(offset, start);
}

std::size_t TextView::Impl::WordAfter(std::size_t offset) const {
    offset = Clamp(offset);
    const std::size_t line = buffer.LineOf(offset);
    const std::size_t end = buffer.LineEnd(line);
    if (offset >= end)
        return line + 1 < buffer.LineCount() ? buffer.LineStart(line + 1) : buffer.Size();
    return SkipForward(OverWord(offset, end), end, Kind::Space);
}

// A double click takes a run of letters, or of punctuation, with the spaces
// before it counting as its own; past a line's end, the last word.
std::optional<std::size_t> TextView::Impl::StartOfWord(std::size_t offset) const {
    offset = Clamp(offset);
    const std::size_t start = buffer.LineStart(buffer.LineOf(offset));
    const std::size_t end = buffer.LineEnd(buffer.LineOf(offset));
    if (offset == start)
        return offset;
    const auto last = static_cast<unsigned char>(buffer.At(offset - 1));
    if (offset == end && (IsSpaceByte(last) || IsPunctuationByte(last)))
        return std::nullopt;
    return BackOverWord(offset < end ? offset + 1 : offset, start);
}

std::optional<std::size_t> TextView::Impl::EndOfWord(std::size_t offset) const {
    offset = Clamp(offset);
    const std::size_t end = buffer.LineEnd(buffer.LineOf(offset));
    if (offset >= end)
        return std::nullopt;
    return OverWord(offset, end);
}

std::pair<std::size_t, std::size_t> TextView::Impl::WordUnder(std::size_t offset) const {
    const std::size_t start = StartOfWord(offset).value_or(Clamp(offset));
    return {start, EndOfWord(start).value_or(start)};
}

void TextView::Impl::ExtendByWords(std::size_t at, int mouseX) {
    if (at >= wordStart && at <= wordEnd) {
        Select(wordStart, wordEnd);
        return;
    }
    const std::optional<std::size_t> start = StartOfWord(at);
    if (!start)
        return;
    const Row row = layout.RowAt(*start);
    const std::optional<std::size_t> end = EndOfWord(*start);
    if (!end || *end == *start || layout.RowAt(*end).start != row.start)
        return;
    const std::int32_t x = (mouseX - Margin) * Fixed;
    const std::int32_t startX = layout.XOf(row, *start);
    const std::int32_t endX = layout.XOf(row, *end);
    if (x < startX || x > endX)
        return;
    const std::size_t keep = at < wordEnd ? wordEnd : wordStart;
    Select(keep, x - startX < endX - x ? *start : *end);
}

std::pair<std::size_t, std::size_t> TextView::Impl::LineUnder(std::size_t offset) const {
    const std::size_t line = buffer.LineOf(std::min(offset, buffer.Size()));
    return {buffer.LineStart(line),
            line + 1 < buffer.LineCount() ? buffer.LineStart(line + 1) : buffer.LineEnd(line)};
}

void TextView::Impl::ExtendByLines(std::size_t at) {
    const auto [start, end] = LineUnder(at);
    if (start >= wordStart)
        Select(wordStart, end);
    else
        Select(wordEnd, start);
}

void TextView::Impl::ExtendTo(std::size_t at, int mouseX) {
    if (lines)
        ExtendByLines(at);
    else if (words)
        ExtendByWords(at, mouseX);
    else
        Select(anchor, at);
}

std::size_t TextView::Impl::InRow(const Row& row, std::int32_t x) const {
    const std::size_t offset = layout.OffsetAtX(row, x);
    return offset == row.end ? RowEndCaret(row) : offset;
}

void TextView::Impl::Select(std::size_t newAnchor, std::size_t newCaret, bool keepX) {
    newAnchor = Clamp(newAnchor);
    newCaret = Clamp(newCaret);
    if (!keepX)
        wantedX = -1;
    if (newAnchor == anchor && newCaret == caret)
        return;
    const bool hadSelection = anchor != caret;
    const QRect before = q->CaretRect();
    anchor = newAnchor;
    caret = newCaret;
    EnsureCaretVisible();
    RestartBlink();
    if (hadSelection || anchor != caret) {
        q->viewport()->update();
    } else {
        // The caret leaves its old place as well as showing at the new one.
        q->viewport()->update(before.adjusted(-2, 0, 2, 0));
        UpdateCaret();
    }
    q->updateMicroFocus();
    emit q->SelectionMoved();
}

void TextView::Impl::Move(Motion motion, bool extend) {
    std::size_t to = caret;
    bool keepX = false;
    const bool collapse = !extend && anchor != caret;
    switch (motion) {
    case Motion::Start:
        to = 0;
        break;
    case Motion::End:
        to = buffer.Size();
        break;
    case Motion::Left:
        to = collapse ? SelStart() : Before(caret);
        break;
    case Motion::Right:
        to = collapse ? SelEnd() : After(caret);
        break;
    case Motion::WordLeft:
        to = WordBefore(caret);
        break;
    case Motion::WordRight:
        to = WordAfter(caret);
        break;
    case Motion::RowStart:
        to = layout.RowAt(caret).start;
        break;
    case Motion::RowEnd: {
        // The row's end, where the next row begins, unless the row was
        // broken at a space: then before that space.
        const Row row = layout.RowAt(caret);
        to = row.end;
        if (!row.lastOfLine && row.end > row.start &&
            IsSpaceByte(static_cast<unsigned char>(buffer.At(row.end - 1))))
            --to;
        break;
    }
    case Motion::LineStart:
        to = buffer.LineStart(buffer.LineOf(caret));
        break;
    case Motion::LineEnd:
        to = buffer.LineEnd(buffer.LineOf(caret));
        break;
    case Motion::Up:
    case Motion::Down: {
        Row row = layout.RowAt(caret);
        if (wantedX < 0)
            wantedX = layout.XOf(row, caret);
        keepX = true;
        if (motion == Motion::Up ? layout.Previous(row) : layout.Next(row))
            to = InRow(row, wantedX);
        else if (extend) // selecting on past the first or last row takes the rest
            to = motion == Motion::Up ? 0 : buffer.Size();
        break;
    }
    }
    Select(extend ? anchor : to, to, keepX);
}

void TextView::SetSelection(std::size_t anchor, std::size_t caret) {
    d_->Guard([&] { d_->Select(anchor, caret); });
}

void TextView::MoveCaret(Motion motion, bool extend) {
    d_->Guard([&] { d_->Move(motion, extend); });
}

void TextView::selectAll() {
    d_->Guard([&] { d_->Select(0, d_->buffer.Size()); });
}

} // namespace textview

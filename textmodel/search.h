// Finding bytes in the text where it is stored: its pieces read in place,
// a match that runs across a piece's edge compared where it lies, nothing
// copied. Letters match either case by the code page's own
// (Windows-1252) when asked; every other byte matches only itself.
#pragma once

#include "textmodel/block.h"
#include "textmodel/pieces.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace textmodel {

// A byte as the letter it is, in small: Windows-1252's capitals (ASCII,
// Latin-1's, Š Œ Ž Ÿ) become their small letters, every other byte itself.
std::uint8_t SmallLetter(std::uint8_t byte);
// Whether two bytes are one letter, or one byte.
inline bool SameLetter(std::uint8_t a, std::uint8_t b) {
    return SmallLetter(a) == SmallLetter(b);
}

// Told how many bytes the search has looked at so far, between slices of
// its work; it may throw to stop the search.
using SearchReport = std::function<void(std::size_t scanned)>;

class Needle {
public:
    Needle(std::string_view bytes, bool matchCase);
    std::size_t Size() const { return bytes_.size(); }
    bool Empty() const { return bytes_.empty(); }
    bool MatchCase() const { return matchCase_; }
    // What is looked for: the bytes, in small letters where the case does
    // not matter.
    std::string_view Bytes() const { return bytes_; }
    // Whether the bytes at `text` (Size() of them) match.
    bool Matches(const char* text) const;
    // Whether the `length` bytes at `text` match the needle's from `at` on.
    bool MatchesPart(const char* text, std::size_t at, std::size_t length) const;

    // Where a match starts in `text`, the first with its start in
    // [from, to) and the whole match inside `text`; the last one with
    // `backwards`.
    std::optional<std::size_t> FindIn(std::string_view text, std::size_t from, std::size_t to,
                                      bool backwards) const;

private:
    std::string bytes_;
    bool matchCase_;
    // The first and the last byte in both their cases.
    std::uint8_t first_[2] = {0, 0};
    std::uint8_t last_[2] = {0, 0};
};

// The first match whose start lies in [from, to) of the text the pieces
// hold, or the last one with `backwards`. `report` (when given) hears of
// the bytes looked at every few megabytes.
std::optional<std::size_t> Find(const Pieces& text, const Needle& needle, std::size_t from,
                                std::size_t to, bool backwards,
                                const SearchReport& report = nullptr);

// Where a search from `from` found its match: the first one starting at or
// after it (before it, `backwards`), else, going on from the other end of
// the text, the first one there; `wrapped` says it went round.
struct Found {
    std::size_t offset = 0;
    bool wrapped = false;
};
std::optional<Found> FindWrapping(const Pieces& text, const Needle& needle, std::size_t from,
                                  bool backwards, const SearchReport& report = nullptr);

// Bytes looked at between two reports.
inline constexpr std::size_t SearchSlice = std::size_t(8) << 20;

// Every match, left to right, none overlapping the one before.
std::size_t CountMatches(const Pieces& text, const Needle& needle,
                         const SearchReport& report = nullptr);

// The text with every match (as CountMatches counts them, `count` of them)
// replaced, in a block of its own made sure of first, with room to type
// after it; `offset` moves to where it stands in the new text (an offset
// inside a match goes to the start of its replacement). Throws
// std::bad_alloc with nothing made when there is no room.
Block ReplaceAll(const Pieces& text, const Needle& needle, std::string_view replacement,
                 std::size_t count, std::size_t& offset, const SearchReport& report = nullptr);

} // namespace textmodel

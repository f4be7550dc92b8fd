/*
 * Searches a text kept as pieces for a run of bytes, either way, and counts or replaces the
 * matches without joining the pieces first. The entry functions hand Scan a Reporter and a
 * PieceCursor that last the whole call, so progress and place carry over from one Scan to the
 * next. Scan gives the starts whose match fits in a piece to ScanPiece and those running over its
 * end to MatchesAcross; Needle compares the bytes for both. Ranges are of match starts, so a match
 * may end past its range. ReplaceAll sizes its block from a count taken beforehand.
 */
#include "textmodel/search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textmodel {

namespace {

constexpr std::array<std::uint8_t, 256> MakeSmallLetters() {
    std::array<std::uint8_t, 256> small{};
    for (int b = 0; b < 256; ++b)
        small[b] = static_cast<std::uint8_t>(b);
    for (int b = 'A'; b <= 'Z'; ++b)
        small[b] = static_cast<std::uint8_t>(b + 0x20);
    // Latin-1's capitals, but for the multiplication sign; ß has none.
    for (int b = 0xC0; b <= 0xDE; ++b)
        if (b != 0xD7)
            small[b] = static_cast<std::uint8_t>(b + 0x20);
    // These stand where Windows-1252 has them and are not 0x20 below their small letters. 0xFF is
    // free for the last, as the loop above stops at 0xDE.
    small[0x8A] = 0x9A; // Š
    small[0x8C] = 0x9C; // Œ
    small[0x8E] = 0x9E; // Ž
    small[0x9F] = 0xFF; // Ÿ
    return small;
}

constexpr std::array<std::uint8_t, 256> Small = MakeSmallLetters();

// The capital of a small letter (each has at most one), else the byte.
constexpr std::array<std::uint8_t, 256> MakeCapitals() {
    std::array<std::uint8_t, 256> capital{};
    for (int b = 0; b < 256; ++b)
        capital[b] = static_cast<std::uint8_t>(b);
    // Turns Small round: 0x61 gets 0x41 as its capital. If two capitals shared a small letter, one
    // would be overwritten here and Needle's test of two byte values would miss it.
    for (int b = 0; b < 256; ++b)
        if (Small[b] != b)
            capital[Small[b]] = static_cast<std::uint8_t>(b);
    return capital;
}

constexpr std::array<std::uint8_t, 256> Capital = MakeCapitals();

// The bytes looked at, across the calls of one search, told every slice.
struct Reporter {
    // A reference, so the caller's report has to outlive this object.
    const SearchReport& report;
    std::size_t done = 0;
    std::size_t next = SearchSlice;
    void Passed(std::size_t bytes) {
        done += bytes;
        if (report && done >= next) {
            // Counted from done, not from the old next, so one large step gives one report and not
            // several in a row.
            next = done + SearchSlice;
            report(done);
        }
    }
};

// Starts in [lo, hi) of one piece, a slice at a time.
std::optional<std::size_t> ScanPiece(std::string_view piece, const Needle& needle, std::size_t lo,
                                     std::size_t hi, bool backwards, Reporter& reporter) {
    while (lo < hi) {
        const std::size_t length = std::min(hi - lo, SearchSlice);
        const std::size_t sliceLo = backwards ? hi - length : lo;
        const std::size_t sliceHi = sliceLo + length;
        // The whole piece is passed, not just the slice, so a match starting at the slice's last
        // byte can still be read to its end.
        if (const auto at = needle.FindIn(piece, sliceLo, sliceHi, backwards)) {
            reporter.Passed(backwards ? sliceHi - *at : *at - sliceLo);
            return at;
        }
        reporter.Passed(length);
        if (backwards)
            hi = sliceLo;
        else
            lo = sliceHi;
    }
    return std::nullopt;
}

// Whether the needle matches at byte `into` of piece `index`, running on
// into the pieces after it as far as it needs.
bool MatchesAcross(const Pieces& text, const Needle& needle, std::size_t index, std::size_t into) {
    const std::size_t m = needle.Size();
    // `into` applies to the first piece alone, and an empty piece just moves on with n = 0. With 2
    // bytes left in a piece and a needle of 5, the first turn compares needle bytes 0 and 1, the
    // next goes on from byte 2.
    for (std::size_t done = 0; done < m; ++index, into = 0) {
        if (index >= text.Count())
            return false;
        const std::string_view piece = text[index].substr(into);
        const std::size_t n = std::min(piece.size(), m - done);
        if (!needle.MatchesPart(piece.data(), done, n))
            return false;
        done += n;
    }
    return true;
}

// Starts in [from, to) of the text. A piece's starts whose match lies
// inside it are scanned in place; the few near its end, whose match runs
// on into the next pieces, are compared where they lie.
std::optional<std::size_t> Scan(const Pieces& text, const Needle& needle, std::size_t from,
                                std::size_t to, bool backwards, Reporter& reporter,
                                PieceCursor& cursor) {
    const std::size_t m = needle.Size();
    const std::size_t size = text.Size();
    if (m == 0 || m > size)
        return std::nullopt;
    // The last start with room for the needle is size - m: with size 10 and m 4, `to` becomes at
    // most 7. The check above keeps the subtraction from wrapping.
    to = std::min(to, size - m + 1);
    if (from >= to)
        return std::nullopt;
    const auto inside = [&](std::size_t i, std::size_t start, std::size_t lo,
                            std::size_t hi) -> std::optional<std::size_t> {
        const std::string_view piece = text[i];
        const std::size_t end = start + piece.size();
        // A match fits when its start + m <= end. For a piece over [10, 20) and m = 3, starts 10
        // to 17 are taken here, and 18 and 19 by `across`. The test against m - 1 keeps the
        // subtraction from wrapping.
        hi = std::min(hi, end >= m - 1 ? end - (m - 1) : 0);
        if (lo >= hi)
            return std::nullopt;
        const auto at = ScanPiece(piece, needle, lo - start, hi - start, backwards, reporter);
        return at ? std::optional(*at + start) : std::nullopt;
    };
    const auto across = [&](std::size_t i, std::size_t start, std::size_t lo,
                            std::size_t hi) -> std::optional<std::size_t> {
        const std::size_t end = start + text[i].size();
        // With m = 1 this makes lo the piece's end, so nothing is left to compare.
        lo = std::max(lo, end >= m - 1 ? end - (m - 1) : 0);
        hi = std::min(hi, end);
        if (lo >= hi || i + 1 == text.Count())
            return std::nullopt;
        for (std::size_t k = 0; k < hi - lo; ++k) {
            const std::size_t at = backwards ? hi - 1 - k : lo + k;
            if (MatchesAcross(text, needle, i, at - start)) {
                reporter.Passed(k);
                return at;
            }
        }
        reporter.Passed(hi - lo);
        return std::nullopt;
    };
    std::optional<std::size_t> found;
    if (!backwards) {
        std::size_t i = cursor.Seek(from);
        for (std::size_t start = cursor.Start(); !found && start < to && i < text.Count();
             start += text[i].size(), ++i) {
            const std::size_t lo = std::max(from, start);
            // `inside` goes first because it has the piece's lower starts, so the first hit is the
            // lowest.
            found = inside(i, start, lo, to);
            if (!found)
                found = across(i, start, lo, to);
        }
    } else {
        std::size_t i = cursor.Seek(to - 1);
        // Steps to the piece before and takes off that piece's size, giving where it starts.
        for (std::size_t start = cursor.Start();; start -= text[--i].size()) {
            const std::size_t lo = std::max(from, start);
            // Backwards the order turns round, as `across` has the higher starts.
            found = across(i, start, lo, to);
            if (!found)
                found = inside(i, start, lo, to);
            if (found || i == 0 || start <= from)
                break;
        }
    }
    // The next Scan of the same call then walks on from the match and not from the text's first
    // piece.
    if (found)
        cursor.Seek(*found);
    return found;
}

// Copies [from, to) of the text to `out`.
char* CopyOut(const Pieces& text, PieceCursor& cursor, std::size_t from, std::size_t to,
              char* out) {
    // The range must lie within the text, as the loop does not check the count of pieces.
    for (std::size_t i = cursor.Seek(from), start = cursor.Start(); from < to;
         start += text[i].size(), ++i) {
        const std::string_view piece = text[i];
        const std::size_t n = std::min(to, start + piece.size()) - from;
        if (n > 0)
            std::memcpy(out, piece.data() + (from - start), n);
        out += n;
        from += n;
    }
    cursor.Seek(to);
    return out;
}

} // namespace

std::uint8_t SmallLetter(std::uint8_t byte) {
    return Small[byte];
}

Needle::Needle(std::string_view bytes, bool matchCase) : bytes_(bytes), matchCase_(matchCase) {
    if (bytes_.empty())
        return;
    // Folded once here, so that a comparison folds the text's bytes alone.
    if (!matchCase_)
        for (char& c : bytes_)
            c = static_cast<char>(Small[static_cast<std::uint8_t>(c)]);
    const auto front = static_cast<std::uint8_t>(bytes_.front());
    const auto back = static_cast<std::uint8_t>(bytes_.back());
    first_[0] = first_[1] = front;
    last_[0] = last_[1] = back;
    // The text may hold either form, so both are kept. A byte without a capital fills both
    // entries.
    if (!matchCase_) {
        first_[1] = Capital[front];
        last_[1] = Capital[back];
    }
}

// Reads as many bytes as the needle has, so the caller must know they are there; FindIn's limit on
// starts sees to that.
bool Needle::Matches(const char* text) const {
    if (matchCase_)
        return std::memcmp(text, bytes_.data(), bytes_.size()) == 0;
    const auto* t = reinterpret_cast<const std::uint8_t*>(text);
    const auto* n = reinterpret_cast<const std::uint8_t*>(bytes_.data());
    for (std::size_t i = 0; i < bytes_.size(); ++i)
        if (Small[t[i]] != n[i])
            return false;
    return true;
}

bool Needle::MatchesPart(const char* text, std::size_t at, std::size_t length) const {
    if (matchCase_)
        return std::memcmp(text, bytes_.data() + at, length) == 0;
    for (std::size_t i = 0; i < length; ++i)
        if (Small[static_cast<std::uint8_t>(text[i])] != static_cast<std::uint8_t>(bytes_[at + i]))
            return false;
    return true;
}

std::optional<std::size_t> Needle::FindIn(std::string_view text, std::size_t from, std::size_t to,
                                          bool backwards) const {
    const std::size_t m = bytes_.size();
    if (m == 0 || m > text.size())
        return std::nullopt;
    const std::size_t hi = std::min(to, text.size() - m + 1);
    if (from >= hi)
        return std::nullopt;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    // memchr looks for one byte value and finds the lowest place, so folded and backward searches
    // go on below.
    if (m == 1 && matchCase_ && !backwards) {
        const void* at = std::memchr(s + from, first_[0], hi - from);
        return at ? std::optional(
                        static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - s))
                  : std::nullopt;
    }
    const auto candidate = [&](std::size_t at) {
        const std::uint8_t a = s[at];
        const std::uint8_t b = s[at + m - 1];
        return (a == first_[0] || a == first_[1]) && (b == last_[0] || b == last_[1]) &&
               Matches(text.data() + at);
    };
#if defined(__SSE2__)
    // The first and the last byte of every start of a block compared at
    // once; the few starts where both agree are looked at whole.
    const __m128i f0 = _mm_set1_epi8(static_cast<char>(first_[0]));
    const __m128i f1 = _mm_set1_epi8(static_cast<char>(first_[1]));
    const __m128i l0 = _mm_set1_epi8(static_cast<char>(last_[0]));
    const __m128i l1 = _mm_set1_epi8(static_cast<char>(last_[1]));
    // Bit k stands for the start at + k: `a` holds its first byte and `b` the byte m - 1 further
    // on, the last of a match there.
    const auto hits = [&](std::size_t at) -> unsigned {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + m - 1));
        const __m128i both =
            _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1)),
                          _mm_or_si128(_mm_cmpeq_epi8(b, l0), _mm_cmpeq_epi8(b, l1)));
        return static_cast<unsigned>(_mm_movemask_epi8(both));
    };
    constexpr std::size_t Step = 32;
    if (!backwards) {
        std::size_t i = from;
        // The furthest byte loaded is i + 31 + m - 1. As i + 32 <= hi <= text.size() - m + 1, that
        // is at most the text's last byte.
        for (; i + Step <= hi; i += Step) {
            std::uint32_t mask = hits(i) | (hits(i + 16) << 16);
            // The lowest bit is taken first, for the lowest start. __builtin_ctz is undefined for
            // 0, so the loop's test is needed for it too.
            while (mask != 0) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (Matches(text.data() + at))
                    return at;
                mask &= mask - 1;
            }
        }
        // Takes the fewer than 32 starts left over: from 0 with hi 70, the blocks cover 0 to 63
        // and this loop 64 to 69.
        for (; i < hi; ++i)
            if (candidate(i))
                return i;
        return std::nullopt;
    }
    std::size_t i = hi;
    // Blocks are laid from hi down: from 0 with hi 70 they start at 38 and 6, leaving 5 to 0 for
    // the loop below. Comparing before subtracting keeps i from wrapping.
    for (; i >= from + Step;) {
        i -= Step;
        std::uint32_t mask = hits(i) | (hits(i + 16) << 16);
        while (mask != 0) {
            // The highest bit is the last start in the block, which a backward search wants first.
            const int bit = 31 - __builtin_clz(mask);
            const std::size_t at = i + static_cast<std::size_t>(bit);
            if (Matches(text.data() + at))
                return at;
            mask &= ~(std::uint32_t(1) << bit);
        }
    }
    while (i > from)
        if (candidate(--i))
            return i;
    return std::nullopt;
#else
    if (!backwards) {
        for (std::size_t i = from; i < hi; ++i)
            if (candidate(i))
                return i;
        return std::nullopt;
    }
    // Lowered before it is used, so hi is left out, `from` is looked at last and i does not wrap
    // when `from` is 0.
    for (std::size_t i = hi; i > from;)
        if (candidate(--i))
            return i;
    return std::nullopt;
#endif
}

std::optional<std::size_t> Find(const Pieces& text, const Needle& needle, std::size_t from,
                                std::size_t to, bool backwards, const SearchReport& report) {
    Reporter reporter{report};
    PieceCursor cursor(text);
    return Scan(text, needle, from, to, backwards, reporter, cursor);
}

std::optional<Found> FindWrapping(const Pieces& text, const Needle& needle, std::size_t from,
                                  bool backwards, const SearchReport& report) {
    const std::size_t size = text.Size();
    from = std::min(from, size);
    Reporter reporter{report};
    PieceCursor cursor(text);
    // The two ranges together hold each start once. With size 100 and from 40, a forward search
    // takes 40 to 99, then 0 to 39; a backward one takes 39 down to 0, then 99 down to 40.
    const std::size_t lo = backwards ? 0 : from;
    const std::size_t hi = backwards ? from : size;
    if (const auto at = Scan(text, needle, lo, hi, backwards, reporter, cursor))
        return Found{*at, false};
    const std::size_t wrapLo = backwards ? from : 0;
    const std::size_t wrapHi = backwards ? size : from;
    if (const auto at = Scan(text, needle, wrapLo, wrapHi, backwards, reporter, cursor))
        return Found{*at, true};
    return std::nullopt;
}

std::size_t CountMatches(const Pieces& text, const Needle& needle, const SearchReport& report) {
    Reporter reporter{report};
    PieceCursor cursor(text);
    const std::size_t size = text.Size();
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
        const auto at = Scan(text, needle, from, size, false, reporter, cursor);
        if (!at)
            return count;
        ++count;
        // The bytes of the match were looked at too.
        reporter.Passed(needle.Size());
        // Goes on after the match, so matches do not overlap: "aa" counts twice in "aaaa", at 0
        // and 2. ReplaceAll steps the same way, which is what lets it use this count.
        from = *at + needle.Size();
    }
}

Block ReplaceAll(const Pieces& text, const Needle& needle, std::string_view replacement,
                 std::size_t count, std::size_t& offset, const SearchReport& report) {
    const std::size_t size = text.Size();
    // `count` must not exceed what CountMatches gives for the same text and needle, or the block's
    // size would not fit what is written.
    const std::size_t newSize = size - count * needle.Size() + count * replacement.size();
    Block block = MakeBlock(newSize + GapFor(newSize));
    Reporter reporter{report};
    PieceCursor cursor(text);
    // A cursor of its own, as copying trails behind the search; sharing one would send it back and
    // forth over the pieces.
    PieceCursor copied(text);
    char* out = block.data.get();
    std::size_t newOffset = offset;
    bool placed = false;
    std::size_t from = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const auto at = Scan(text, needle, from, size, false, reporter, cursor);
        if (!at)
            break;
        reporter.Passed(needle.Size());
        out = CopyOut(text, copied, from, *at, out);
        // Carries `offset` into the new text. With "XX" replaced by "y" in "abXXcdXX", offset 5 is
        // before the second match at 6, where 5 bytes are out: 5 + 5 - 6 = 4, still the "d".
        // Offset 3, inside the first match, goes to the start of its replacement, 2.
        if (!placed && offset < *at + needle.Size()) {
            newOffset = offset <= *at
                            ? offset + static_cast<std::size_t>(out - block.data.get()) - *at
                            : static_cast<std::size_t>(out - block.data.get());
            placed = true;
        }
        std::memcpy(out, replacement.data(), replacement.size());
        out += replacement.size();
        from = *at + needle.Size();
    }
    // The offset lies after the last match replaced, so it keeps its distance from that match's
    // end.
    if (!placed)
        newOffset = static_cast<std::size_t>(out - block.data.get()) + (offset - from);
    out = CopyOut(text, copied, from, size, out);
    block.size = static_cast<std::size_t>(out - block.data.get());
    // An offset past the old text's end is brought back to the new end.
    offset = std::min(newOffset, block.size);
    return block;
}

} // namespace textmodel

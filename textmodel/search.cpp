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
    for (int b = 0; b < 256; ++b)
        if (Small[b] != b)
            capital[Small[b]] = static_cast<std::uint8_t>(b);
    return capital;
}

constexpr std::array<std::uint8_t, 256> Capital = MakeCapitals();

// The bytes looked at, across the calls of one search, told every slice.
struct Reporter {
    const SearchReport& report;
    std::size_t done = 0;
    std::size_t next = SearchSlice;
    void Passed(std::size_t bytes) {
        done += bytes;
        if (report && done >= next) {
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

std::optional<std::size_t> Scan(const Pieces& text, const Needle& needle, std::size_t from,
                                std::size_t to, bool backwards, Reporter& reporter) {
    const std::size_t m = needle.Size();
    const std::size_t gap = text[0].size();
    const std::size_t size = gap + text[1].size();
    if (m == 0 || m > size)
        return std::nullopt;
    to = std::min(to, size - m + 1);
    if (from >= to)
        return std::nullopt;
    // Starts whose match lies in the first piece, across the gap, in the
    // second piece.
    const std::size_t acrossFrom = gap >= m - 1 ? gap - (m - 1) : 0;
    const auto first = [&]() -> std::optional<std::size_t> {
        const std::size_t hi = std::min(to, acrossFrom);
        return from < hi ? ScanPiece(text[0], needle, from, hi, backwards, reporter) : std::nullopt;
    };
    const auto across = [&]() -> std::optional<std::size_t> {
        const std::size_t lo = std::max(from, acrossFrom);
        const std::size_t hi = std::min(to, gap);
        if (text[1].empty() || lo >= hi)
            return std::nullopt;
        for (std::size_t k = 0; k < hi - lo; ++k) {
            const std::size_t at = backwards ? hi - 1 - k : lo + k;
            if (needle.Matches(text[0].substr(at), text[1].data())) {
                reporter.Passed(k);
                return at;
            }
        }
        reporter.Passed(hi - lo);
        return std::nullopt;
    };
    const auto second = [&]() -> std::optional<std::size_t> {
        const std::size_t lo = std::max(from, gap);
        if (lo >= to)
            return std::nullopt;
        const auto at = ScanPiece(text[1], needle, lo - gap, to - gap, backwards, reporter);
        return at ? std::optional(*at + gap) : std::nullopt;
    };
    if (backwards) {
        if (auto at = second())
            return at;
        if (auto at = across())
            return at;
        return first();
    }
    if (auto at = first())
        return at;
    if (auto at = across())
        return at;
    return second();
}

// Copies [from, to) of the text to `out`.
char* CopyOut(const Pieces& text, std::size_t from, std::size_t to, char* out) {
    const std::size_t gap = text[0].size();
    if (from < gap) {
        const std::size_t end = std::min(to, gap);
        std::memcpy(out, text[0].data() + from, end - from);
        out += end - from;
        from = end;
    }
    if (from < to) {
        std::memcpy(out, text[1].data() + (from - gap), to - from);
        out += to - from;
    }
    return out;
}

} // namespace

std::uint8_t SmallLetter(std::uint8_t byte) {
    return Small[byte];
}

Needle::Needle(std::string_view bytes, bool matchCase) : bytes_(bytes), matchCase_(matchCase) {
    if (bytes_.empty())
        return;
    if (!matchCase_)
        for (char& c : bytes_)
            c = static_cast<char>(Small[static_cast<std::uint8_t>(c)]);
    const auto front = static_cast<std::uint8_t>(bytes_.front());
    const auto back = static_cast<std::uint8_t>(bytes_.back());
    first_[0] = first_[1] = front;
    last_[0] = last_[1] = back;
    if (!matchCase_) {
        first_[1] = Capital[front];
        last_[1] = Capital[back];
    }
}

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

bool Needle::Matches(std::string_view head, const char* tail) const {
    const std::size_t h = head.size();
    if (h >= bytes_.size())
        return Matches(head.data());
    const Needle& self = *this;
    const auto part = [&](const char* text, std::size_t at, std::size_t length) {
        if (self.matchCase_)
            return std::memcmp(text, self.bytes_.data() + at, length) == 0;
        for (std::size_t i = 0; i < length; ++i)
            if (Small[static_cast<std::uint8_t>(text[i])] !=
                static_cast<std::uint8_t>(self.bytes_[at + i]))
                return false;
        return true;
    };
    return part(head.data(), 0, h) && part(tail, h, bytes_.size() - h);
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
        for (; i + Step <= hi; i += Step) {
            std::uint32_t mask = hits(i) | (hits(i + 16) << 16);
            while (mask != 0) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (Matches(text.data() + at))
                    return at;
                mask &= mask - 1;
            }
        }
        for (; i < hi; ++i)
            if (candidate(i))
                return i;
        return std::nullopt;
    }
    std::size_t i = hi;
    for (; i >= from + Step;) {
        i -= Step;
        std::uint32_t mask = hits(i) | (hits(i + 16) << 16);
        while (mask != 0) {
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
    for (std::size_t i = hi; i > from;)
        if (candidate(--i))
            return i;
    return std::nullopt;
#endif
}

std::optional<std::size_t> Find(const Pieces& text, const Needle& needle, std::size_t from,
                                std::size_t to, bool backwards, const SearchReport& report) {
    Reporter reporter{report};
    return Scan(text, needle, from, to, backwards, reporter);
}

std::optional<Found> FindWrapping(const Pieces& text, const Needle& needle, std::size_t from,
                                  bool backwards, const SearchReport& report) {
    const std::size_t size = text[0].size() + text[1].size();
    from = std::min(from, size);
    Reporter reporter{report};
    const std::size_t lo = backwards ? 0 : from;
    const std::size_t hi = backwards ? from : size;
    if (const auto at = Scan(text, needle, lo, hi, backwards, reporter))
        return Found{*at, false};
    const std::size_t wrapLo = backwards ? from : 0;
    const std::size_t wrapHi = backwards ? size : from;
    if (const auto at = Scan(text, needle, wrapLo, wrapHi, backwards, reporter))
        return Found{*at, true};
    return std::nullopt;
}

std::size_t CountMatches(const Pieces& text, const Needle& needle, const SearchReport& report) {
    Reporter reporter{report};
    const std::size_t size = text[0].size() + text[1].size();
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
        const auto at = Scan(text, needle, from, size, false, reporter);
        if (!at)
            return count;
        ++count;
        // The bytes of the match were looked at too.
        reporter.Passed(needle.Size());
        from = *at + needle.Size();
    }
}

Block ReplaceAll(const Pieces& text, const Needle& needle, std::string_view replacement,
                 std::size_t count, std::size_t& offset, const SearchReport& report) {
    const std::size_t size = text[0].size() + text[1].size();
    const std::size_t newSize = size - count * needle.Size() + count * replacement.size();
    Block block = MakeBlock(newSize + GapFor(newSize));
    Reporter reporter{report};
    char* out = block.data.get();
    std::size_t newOffset = offset;
    bool placed = false;
    std::size_t from = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const auto at = Scan(text, needle, from, size, false, reporter);
        if (!at)
            break;
        reporter.Passed(needle.Size());
        out = CopyOut(text, from, *at, out);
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
    if (!placed)
        newOffset = static_cast<std::size_t>(out - block.data.get()) + (offset - from);
    out = CopyOut(text, from, size, out);
    block.size = static_cast<std::size_t>(out - block.data.get());
    offset = std::min(newOffset, block.size);
    return block;
}

} // namespace textmodel

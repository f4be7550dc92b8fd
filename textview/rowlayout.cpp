#include "textview/rowlayout.h"

#include "textview/style.h"

#include "os/room.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textview {

namespace {
// More than this many chunks in memory and the lot is made again on demand.
constexpr std::size_t MaxChunks = 1024;

// Spaces hang past a row's edge; a tab is a run of its own, which wraps like
// any other, so a row of tabs never runs out of the view.
bool IsBlank(char c) {
    return c == ' ';
}

bool IsLetterOrDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `bytes` are letters and digits alone. A key at the start of a
// message asks it of a whole chunk: 16 bytes are looked at together.
bool LettersAndDigitsAlone(std::string_view bytes) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i lower = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a'), z = _mm_set1_epi8(25);
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        // x <= limit, unsigned, is min(x, limit) == x.
        const __m128i digit = _mm_sub_epi8(c, zero);
        const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, lower), a);
        const __m128i ok = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit),
                                        _mm_cmpeq_epi8(_mm_min_epu8(letter, z), letter));
        if (_mm_movemask_epi8(ok) != 0xFFFF)
            return false;
    }
#endif
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                       [](char c) { return IsLetterOrDigit(static_cast<unsigned char>(c)); });
}
} // namespace

RowLayout::RowLayout(const textmodel::TextBuffer& buffer)
    : buffer_(buffer), scratch_(std::make_unique_for_overwrite<char[]>(ChunkBytes)),
      advanceCache_(std::make_unique_for_overwrite<std::int32_t[]>(ChunkBytes)),
      breaks_(ChunkBytes + 1), unicode_(static_cast<qsizetype>(ChunkBytes), Qt::Uninitialized) {
    buffer_.AddObserver(this);
}

RowLayout::~RowLayout() {
    buffer_.RemoveObserver(this);
}

std::string_view RowLayout::Gather(std::size_t from, std::size_t to) {
    const std::string_view piece = buffer_.PieceAt(from);
    if (piece.size() >= to - from)
        return piece.substr(0, to - from);
    char* out = scratch_.get();
    buffer_.Read(from, to, [&](std::string_view part) {
        std::memcpy(out, part.data(), part.size());
        out += part.size();
    });
    return {scratch_.get(), to - from};
}

bool RowLayout::BreakOpportunities(std::string_view bytes) {
    std::fill(breaks_.begin(), breaks_.begin() + static_cast<std::ptrdiff_t>(bytes.size() + 1),
              false);
    // Letters and digits alone (a message) offer none: no need to ask.
    if (LettersAndDigitsAlone(bytes))
        return false;
    unicode_.resize(static_cast<qsizetype>(bytes.size()));
    QChar* out = unicode_.data();
    for (char byte : bytes)
        *out++ = QChar(Style::Shown(static_cast<unsigned char>(byte)));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, unicode_);
    bool any = false;
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
        breaks_[static_cast<std::size_t>(p)] = true;
        any = true;
    }
    return any;
}

void RowLayout::SetMetrics(const ByteAdvances& advances, std::int32_t width) {
    advances_ = advances;
    width_ = std::max<std::int32_t>(width, 64);
    std::fill(kerning_.begin(), kerning_.end(), Unknown);
    chunks_.clear();
}

void RowLayout::BeforeReplace(std::size_t offset, std::size_t removed) {
    // The byte before the change may be a CR that gains or loses its LF, and
    // the byte after it an LF that loses its CR, joining the next line.
    const std::size_t from = offset > 0 ? offset - 1 : 0;
    const std::size_t first = buffer_.LineOf(from);
    const std::size_t last = buffer_.LineOf(std::min(buffer_.Size(), offset + removed + 1));
    pending_ = {first, from - buffer_.LineStart(first), last, buffer_.LineCount()};
}

// Allocates nothing: the chunks that stay are moved, not made again.
void RowLayout::AfterReplace(std::size_t, std::size_t, std::size_t) {
    const Change change = pending_;
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(buffer_.LineCount()) -
                                 static_cast<std::ptrdiff_t>(change.linesBefore);
    const std::size_t firstChunk = change.offsetInFirst / ChunkBytes;
    constexpr std::size_t AnyChunk = SIZE_MAX;
    chunks_.erase(chunks_.lower_bound({change.firstLine, firstChunk}),
                  chunks_.upper_bound({change.lastLine, AnyChunk}));
    const auto start = chunks_.upper_bound({change.lastLine, AnyChunk});
    const auto rekey = [&](auto it) {
        auto node = chunks_.extract(it);
        node.key().first =
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(node.key().first) + shift);
        chunks_.insert(std::move(node));
    };
    if (shift < 0) {
        for (auto it = start; it != chunks_.end();) {
            const auto next = std::next(it);
            rekey(it);
            it = next;
        }
    } else if (shift > 0 && start != chunks_.end()) {
        // From the last, so that a moved key never meets one not moved yet.
        for (auto it = std::prev(chunks_.end());;) {
            const bool last = it == start;
            const auto before = last ? it : std::prev(it);
            rekey(it);
            if (last)
                break;
            it = before;
        }
    }
}

std::pair<std::size_t, std::size_t> RowLayout::ChunkBounds(std::size_t line,
                                                           std::size_t chunk) const {
    const std::size_t from = buffer_.LineStart(line) + chunk * ChunkBytes;
    return {from, std::min(buffer_.LineEnd(line), from + ChunkBytes)};
}

void RowLayout::AskRoom(std::size_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    if (bytes <= credit_ && now - creditSince_ < CreditAge) {
        credit_ -= bytes;
        return;
    }
    credit_ = 0;
    if (bytes < CreditBytes) {
        try {
            os::MakeSureOfRoom(CreditBytes);
            credit_ = CreditBytes - bytes;
            creditSince_ = now;
            return;
        } catch (const std::bad_alloc&) {
            // Too little for many: asked for this one alone.
        }
    }
    // The rows made are a cache: short of room, they go (and their memory
    // back to the system) before the new chunk is refused.
    try {
        os::MakeSureOfRoom(bytes);
    } catch (const std::bad_alloc&) {
        if (chunks_.empty())
            throw;
        chunks_.clear();
        os::GiveBack();
        os::MakeSureOfRoom(bytes);
    }
}

bool RowLayout::FitsOneRow(std::size_t from, std::size_t to, std::string_view bytes,
                           int after) const {
    // Every character's advance and ink within the width: no row ends
    // before the chunk does, wherever the breaks are (spaces may hang past
    // the edge, as they do in a row).
    std::int32_t x = 0;
    for (std::size_t i = from; i < to; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i - from]);
        x += KernedAdvance(b, x,
                           i + 1 < to ? static_cast<unsigned char>(bytes[i + 1 - from]) : after);
        if (!IsBlank(static_cast<char>(b)) && x + Overhang(b) > width_)
            return false;
    }
    return true;
}

RowLayout::Chunk& RowLayout::ChunkAt(std::size_t line, std::size_t chunk) {
    const auto key = std::pair(line, chunk);
    if (auto it = chunks_.find(key); it != chunks_.end())
        return it->second;
    if (chunks_.size() >= MaxChunks)
        chunks_.clear();
    const auto [from, to] = ChunkBounds(line, chunk);
    const std::string_view bytes = Gather(from, to);
    const int after = to < buffer_.Size() ? static_cast<unsigned char>(buffer_.At(to)) : -1;
    // A chunk that fits in a row (a short line: most are) is that row, made
    // now, without the breaks looked for.
    Chunk made;
    if (FitsOneRow(from, to, bytes, after)) {
        AskRoom(sizeof(Chunk) + 64 + 64);
        made.complete = true;
        return chunks_.emplace(key, std::move(made)).first->second;
    }
    // What a chunk keeps grows with the line, so it is asked for.
    AskRoom(sizeof(Chunk) + 64 + (ChunkBytes + 1) / 8 + 64 * sizeof(std::uint32_t));
    made.rows.reserve(64);
    if (BreakOpportunities(bytes))
        made.breaks.assign(breaks_.begin(),
                           breaks_.begin() + static_cast<std::ptrdiff_t>(to - from + 1));
    return chunks_.emplace(key, std::move(made)).first->second;
}

void RowLayout::Extend(Chunk& rows, std::size_t line, std::size_t chunk, std::size_t relative,
                       std::size_t index) {
    if (rows.complete || (rows.rows.back() > relative && rows.rows.size() > index + 1))
        return;
    const auto [from, to] = ChunkBounds(line, chunk);
    // The chunk in one piece, and the byte after it, which kerns its last.
    const std::string_view bytes = Gather(from, to);
    const int after = to < buffer_.Size() ? static_cast<unsigned char>(buffer_.At(to)) : -1;
    const std::vector<bool>* breaks = rows.breaks.empty() ? nullptr : &rows.breaks;
    while (!(rows.rows.back() > relative && rows.rows.size() > index + 1)) {
        const std::size_t start = from + rows.rows.back();
        const std::size_t end = start < to ? FillRow(start, from, to, bytes, breaks, after) : to;
        if (end >= to) {
            rows.complete = true;
            std::vector<bool>().swap(rows.breaks);
            return;
        }
        if (rows.rows.size() == rows.rows.capacity())
            os::MakeSureOfRoom(2 * rows.rows.capacity() * sizeof(std::uint32_t));
        rows.rows.push_back(static_cast<std::uint32_t>(end - from));
    }
}

std::size_t RowLayout::FillRow(std::size_t start, std::size_t from, std::size_t to,
                               std::string_view bytes, const std::vector<bool>* breaks, int after) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i - from]); };
    const auto AdvanceAt = [&](std::size_t i, std::int32_t x) {
        return KernedAdvance(at(i), x, i + 1 < to ? at(i + 1) : after);
    };
    const auto breakAt = [&](std::size_t k) { return breaks && (*breaks)[k - from]; };
    // The advances of a row's first word, as the pass by words measured
    // them: a word too wide for the row (a message is one) is filled again
    // a character at a time over the same places, so it is measured once.
    std::int32_t* known = advanceCache_.get();
    std::size_t knownUpTo = start;
    // As Qt's text layout fills a line: words while they fit, ink and all,
    // the spaces after the last one hanging past the edge; a row whose
    // first word alone is too wide is filled again a character at a time.
    std::size_t end = to;
    for (bool anywhere : {false, true}) {
        std::int32_t width = 0;  // of what the row holds, spaces included
        std::int32_t spaces = 0; // of the spaces after its last word
        std::int32_t ink = 0;    // past the last character's advance
        bool holdsWord = false;
        end = to;
        for (std::size_t j = start; j < to;) {
            if (IsBlank(static_cast<char>(at(j)))) {
                spaces += AdvanceAt(j, width + spaces);
                ++j;
                continue;
            }
            std::size_t k = j;
            std::int32_t word = 0;
            bool over = false; // past the edge already, whatever follows
            do {
                std::int32_t advance;
                if (anywhere && k < knownUpTo) {
                    advance = known[k - from];
                } else {
                    advance = AdvanceAt(k, width + spaces + word);
                    if (!anywhere && !holdsWord) {
                        known[k - from] = advance;
                        knownUpTo = k + 1;
                    }
                }
                word += advance;
                ++k;
                over = width + spaces + word > width_;
            } while (!anywhere && !over && k < to && !IsBlank(static_cast<char>(at(k))) &&
                     !breakAt(k));
            if (over && !holdsWord && !anywhere) {
                // A first word too wide for the row: fill it anywhere.
                width = width_ + 1;
                break;
            }
            const std::int32_t overhang = Overhang(at(k - 1));
            if (holdsWord && width + spaces + word + overhang > width_) {
                end = j;
                break;
            }
            width += spaces + word;
            spaces = 0;
            ink = overhang;
            holdsWord = true;
            j = k;
        }
        // Only a first word too wide for the row makes it wider than the
        // view: that row is filled again, breaking anywhere.
        if (width + ink <= width_)
            break;
    }
    return end;
}

Row RowLayout::Make(std::size_t line, std::size_t chunk, std::size_t index) {
    Chunk& made = ChunkAt(line, chunk);
    Extend(made, line, chunk, 0, index);
    const std::vector<std::uint32_t>& rows = made.rows;
    const std::size_t lineEnd = buffer_.LineEnd(line);
    const auto [chunkStart, chunkEnd] = ChunkBounds(line, chunk);
    Row row;
    row.line = line;
    row.start = chunkStart + rows[index];
    row.end = index + 1 < rows.size() ? chunkStart + rows[index + 1] : chunkEnd;
    row.lastOfLine = row.end == lineEnd && index + 1 == rows.size();
    return row;
}

Row RowLayout::RowAt(std::size_t offset) {
    offset = std::min(offset, buffer_.Size());
    const std::size_t line = buffer_.LineOf(offset);
    const std::size_t lineStart = buffer_.LineStart(line);
    const std::size_t inLine = std::min(offset, buffer_.LineEnd(line)) - lineStart;
    std::size_t chunk = inLine / ChunkBytes;
    // The line's end belongs to the last chunk, not to an empty one after it.
    if (chunk > 0 && inLine == chunk * ChunkBytes && lineStart + inLine == buffer_.LineEnd(line))
        --chunk;
    const auto relative = static_cast<std::uint32_t>(inLine - chunk * ChunkBytes);
    Chunk& made = ChunkAt(line, chunk);
    Extend(made, line, chunk, relative, 0);
    const auto it = std::upper_bound(made.rows.begin(), made.rows.end(), relative);
    return Make(line, chunk, static_cast<std::size_t>(it - made.rows.begin()) - 1);
}

bool RowLayout::Next(Row& row) {
    if (row.lastOfLine) {
        if (row.line + 1 >= buffer_.LineCount())
            return false;
        row = Make(row.line + 1, 0, 0);
        return true;
    }
    row = RowAt(row.end);
    return true;
}

bool RowLayout::Previous(Row& row) {
    if (row.start == buffer_.LineStart(row.line)) {
        if (row.line == 0)
            return false;
        row = RowAt(buffer_.LineEnd(row.line - 1));
        return true;
    }
    row = RowAt(row.start - 1);
    return true;
}

std::int32_t RowLayout::XOf(const Row& row, std::size_t offset) const {
    std::int32_t x = 0;
    for (std::size_t i = row.start; i < offset && i < row.end; ++i)
        x += AdvanceAt(i, x);
    return x;
}

std::size_t RowLayout::OffsetAtX(const Row& row, std::int32_t x) const {
    std::int32_t left = 0;
    for (std::size_t i = row.start; i < row.end; ++i) {
        const std::int32_t a = AdvanceAt(i, left);
        if (x < left + a / 2)
            return i;
        left += a;
    }
    return row.end;
}

} // namespace textview

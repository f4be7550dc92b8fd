// Breaks the text's lines into the rows the view shows, from the advance of
// every byte (each character is one byte, so 256 widths say it all). Rows
// break where Qt's text layout breaks a line (after spaces, hyphens,
// slashes, ...); a run wider than the view wraps anywhere.
//
// Rows are made only where they are asked for: a line is cut into chunks of
// ChunkBytes, each chunk starting a row of its own, so finding the rows
// around any offset costs at most one chunk, however long the line is.
#pragma once

#include "textmodel/textbuffer.h"

#include <QString>
#include <array>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace textview {

// Widths in 1/64 pixel.
struct ByteAdvances {
    // A byte's width and overhang are asked of the font when the byte is
    // first met: the font loads a glyph for each, and a text uses few of 256.
    static constexpr std::int32_t Unmeasured = INT32_MIN;
    std::array<std::int32_t, 256> width{};
    // How far a character's ink reaches past its advance: a row does not end
    // with ink past the edge.
    std::array<std::int32_t, 256> overhang{};
    // The width and the overhang of a byte whose width is Unmeasured.
    std::function<std::pair<std::int32_t, std::int32_t>(unsigned char)> measure;
    // Where tabs stand; the view's Style says.
    std::int32_t tabStop = 0;
    // The font's kerning: what a character's advance gains before another,
    // asked once for each pair met. None when empty.
    std::function<std::int32_t(unsigned char, unsigned char)> kerning;
};

struct Row {
    std::size_t line = 0;
    std::size_t start = 0;
    // Where the next row starts, or the line's end (its break, or the text's
    // end) for the line's last row.
    std::size_t end = 0;
    bool lastOfLine = true;
};

// Listens to its buffer, so the rows an edit touches are forgotten and the
// rest kept, whoever made the edit.
class RowLayout : private textmodel::TextObserver {
public:
    static constexpr std::size_t ChunkBytes = std::size_t(1) << 16;

    explicit RowLayout(const textmodel::TextBuffer& buffer);
    ~RowLayout();
    RowLayout(const RowLayout&) = delete;
    RowLayout& operator=(const RowLayout&) = delete;

    // A new width or new advances: every row is made again when asked for.
    void SetMetrics(const ByteAdvances& advances, std::int32_t width);
    const ByteAdvances& Advances() const { return advances_; }

    // The row that holds `offset`; an offset where one row ends and the next
    // begins belongs to the next.
    Row RowAt(std::size_t offset);
    // The rows after and before; false at the text's end or start.
    bool Next(Row& row);
    bool Previous(Row& row);

    // Horizontal position of `offset` in its row, and the offset nearest to
    // `x` in a row, both in 1/64 pixel.
    std::int32_t XOf(const Row& row, std::size_t offset) const;
    std::size_t OffsetAtX(const Row& row, std::int32_t x) const;
    std::int32_t Advance(unsigned char byte, std::int32_t x) const {
        return byte == '\t' ? (x / advances_.tabStop + 1) * advances_.tabStop - x : Width(byte);
    }
    std::int32_t Width(unsigned char byte) const {
        const std::int32_t known = advances_.width[byte];
        return known != ByteAdvances::Unmeasured ? known : Measure(byte).first;
    }
    std::int32_t Overhang(unsigned char byte) const {
        return advances_.width[byte] != ByteAdvances::Unmeasured ? advances_.overhang[byte]
                                                                 : Measure(byte).second;
    }
    // The advance of `byte` at `x`, kerned with the byte after it (`next`,
    // negative for none).
    std::int32_t KernedAdvance(unsigned char byte, std::int32_t x, int next) const {
        std::int32_t a = Advance(byte, x);
        if (advances_.kerning && next >= 0)
            a += Kerning(byte, static_cast<unsigned char>(next));
        return a;
    }
    // The same for the byte at `offset` of the text.
    std::int32_t AdvanceAt(std::size_t offset, std::int32_t x) const {
        const int next =
            offset + 1 < buffer_.Size() ? static_cast<unsigned char>(buffer_.At(offset + 1)) : -1;
        return KernedAdvance(static_cast<unsigned char>(buffer_.At(offset)), x, next);
    }

private:
    // What an edit may change: the lines from the one before it to the one
    // after it, from the chunk it starts in.
    struct Change {
        std::size_t firstLine;
        std::size_t offsetInFirst;
        std::size_t lastLine;
        std::size_t linesBefore;
    };
    void BeforeReplace(std::size_t offset, std::size_t removed) override;
    void AfterReplace(std::size_t offset, std::size_t removed, std::size_t added) override;
    void Reset() override { chunks_.clear(); }
    // The bytes of [from, to), at most a chunk: in place when they lie in
    // one piece, else gathered into scratch_.
    std::string_view Gather(std::size_t from, std::size_t to);

    std::int32_t Kerning(unsigned char first, unsigned char second) const {
        std::int32_t& known = kerning_[std::size_t(first) << 8 | second];
        if (known == Unknown)
            known = advances_.kerning(first, second);
        return known;
    }
    std::pair<std::int32_t, std::int32_t> Measure(unsigned char byte) const {
        const auto measured = advances_.measure(byte);
        advances_.width[byte] = measured.first;
        advances_.overhang[byte] = measured.second;
        return measured;
    }
    static constexpr std::int32_t Unknown = INT32_MIN;
    mutable std::vector<std::int32_t> kerning_ = std::vector<std::int32_t>(65536, Unknown);

    // Where Qt's line breaking rules let a row end in `bytes`: the entry for
    // an offset into them says whether a row may begin there. Made into
    // breaks_, whose memory is kept for the next chunk; false when there is
    // none (a message has none).
    bool BreakOpportunities(std::string_view bytes);

    // A chunk's rows are made as far as they are asked for: a key at the
    // start of a line of millions of digits lays out the rows in sight, not
    // the chunk's thousand.
    struct Chunk {
        std::vector<std::uint32_t> rows{0}; // starts, relative to the chunk
        bool complete = false;              // every row of the chunk is made
        std::vector<bool> breaks;           // while incomplete; empty: none
    };
    // Where chunk `chunk` of line `line` lies in the text: [from, to).
    std::pair<std::size_t, std::size_t> ChunkBounds(std::size_t line, std::size_t chunk) const;
    Chunk& ChunkAt(std::size_t line, std::size_t chunk);
    // Whether the bytes [from, to) of a chunk, `after` following them, fit
    // in one row.
    bool FitsOneRow(std::size_t from, std::size_t to, std::string_view bytes, int after) const;
    // Room for what a new chunk keeps. A look at the memory groups costs more
    // than the rows of a short line: room is asked for many chunks at once,
    // and what was found spent for a quarter of a second at most, since a
    // group may change; short of that much, for the one chunk.
    void AskRoom(std::size_t bytes);
    static constexpr std::size_t CreditBytes = 64 << 10;
    static constexpr std::chrono::milliseconds CreditAge{250};
    std::size_t credit_ = 0;
    std::chrono::steady_clock::time_point creditSince_;
    // Makes rows until one starts after `relative` and there are more than
    // `index` + 1 of them, or the chunk is done.
    void Extend(Chunk& rows, std::size_t line, std::size_t chunk, std::size_t relative,
                std::size_t index);
    // The end of the row that starts at `start` in the chunk [from, to).
    std::size_t FillRow(std::size_t start, std::size_t from, std::size_t to, std::string_view bytes,
                        const std::vector<bool>* breaks, int after);
    Row Make(std::size_t line, std::size_t chunk, std::size_t index);

    const textmodel::TextBuffer& buffer_;
    Change pending_{};
    std::unique_ptr<char[]> scratch_;
    std::unique_ptr<std::int32_t[]> advanceCache_;
    std::vector<bool> breaks_;
    QString unicode_;
    mutable ByteAdvances advances_; // measured as bytes are met
    std::int32_t width_ = 64;
    // Row starts within each chunk, relative to the chunk, by (line, chunk).
    std::map<std::pair<std::size_t, std::size_t>, Chunk> chunks_;
};

} // namespace textview

// The text as bytes, in a piece table: pieces over blocks that stay where
// they are (the block the text came in, chunks where what was typed or
// pasted is appended), so that typing anywhere costs what it changes and
// how far it lies from the last edit, never the size of the text; with an
// index of its line breaks (CR LF pairs). Read in place: its pieces are
// spans of the blocks, so showing, reading and saving the text take no copy
// of it. Whoever keeps something made from the text (rows,
// a screen reader's view) listens for its changes.
#pragma once

#include "os/mapping.h"
#include "textmodel/block.h"
#include "textmodel/gapvector.h"
#include "textmodel/lineindex.h"
#include "textmodel/pieces.h"
#include "textmodel/untouched.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace textmodel {

// Told of every change of a buffer it listens to.
class TextObserver {
public:
    // Bytes [offset, offset + removed) are about to give way to others; the
    // buffer is still as it was.
    virtual void BeforeReplace(std::size_t offset, std::size_t removed) = 0;
    // They did: `added` bytes stand at `offset` now.
    virtual void AfterReplace(std::size_t offset, std::size_t removed, std::size_t added) = 0;
    // The whole text was replaced.
    virtual void Reset() = 0;

protected:
    ~TextObserver() = default;
};

// What a buffer holds of a text: the blocks its bytes lie in and the pieces
// over them, handed on whole (in a Block) so that an undo step keeps a text
// without a copy.
struct StoredText {
    // The first holds the text as it came; typing and pastes are appended
    // to the last, in the room after its bytes, never moved.
    std::vector<Block> blocks;
    // Files whose mapped bytes pieces lie in.
    std::vector<std::shared_ptr<const os::Mapping>> mappings;
    GapVector<std::string_view> pieces; // none empty
    OffsetIndex starts;                 // where each piece starts in the text
    std::size_t size = 0;
};

// The pieces of [from, to) of a stored text.
Pieces PiecesIn(const StoredText& text, std::size_t from, std::size_t to);

// A stretch of a text read from a file: bytes of the file's mapping, or a
// line end the reader put in (for a lone CR, a cut line, a last line).
struct Stretch {
    static constexpr std::size_t LineEnd = SIZE_MAX;
    std::size_t from; // in the mapping, or LineEnd
    std::size_t size; // of the mapping's bytes; a line end's is 2
};

// A text of stretches of a file's mapping, in order, the file not copied:
// for a buffer to adopt. Throws std::bad_alloc.
Block MappedStretches(std::shared_ptr<const os::Mapping> mapping,
                      std::span<const Stretch> stretches);
// The first `size` bytes of a file's mapping as a text.
Block MappedText(std::shared_ptr<const os::Mapping> mapping, std::size_t size);

// The bytes of a block, in its run or as it stores a text.
Pieces PiecesOfBlock(const Block& block);

// What writes an edit's bytes straight into the text's storage, so that a
// large insertion is made where it stays, never copied from a temporary.
class ByteFiller {
public:
    // Writes at most `room` bytes at `to` and says how many it wrote. It may
    // throw: nothing of the text has changed then.
    virtual std::size_t Fill(char* to, std::size_t room) = 0;
    // True when what it writes never holds a byte 0 (it stops at one
    // itself), so the bytes need not be looked through again.
    virtual bool StopsAtNul() const { return false; }

protected:
    ~ByteFiller() = default;
};

class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    std::size_t Size() const { return text_.size; }
    // Reads one after another ask the piece they read last.
    char At(std::size_t offset) const {
        if (offset - seenStart_ >= seen_.size() && !See(offset))
            return 0;
        return seen_[offset - seenStart_];
    }
    // The longest run of stored bytes from `offset` that lies in one piece.
    std::string_view PieceAt(std::size_t offset) const;
    // The longest run of stored bytes that ends at `offset`, in one piece.
    std::string_view PieceBefore(std::size_t offset) const;
    // The whole text where it is stored, in order.
    textmodel::Pieces Pieces() const { return PiecesOf(0, Size()); }
    // The pieces of [from, to), in order.
    textmodel::Pieces PiecesOf(std::size_t from, std::size_t to) const;
    // The pieces of [from, to), in order, to `visit(std::string_view)`.
    template <class Visit> void Read(std::size_t from, std::size_t to, Visit&& visit) const {
        to = to < Size() ? to : Size();
        while (from < to) {
            std::string_view piece = PieceAt(from);
            if (piece.size() > to - from)
                piece = piece.substr(0, to - from);
            visit(piece);
            from += piece.size();
        }
    }
    // A copy of a stretch, which is new memory: asked for first (throws
    // std::bad_alloc).
    std::string Copy(std::size_t from, std::size_t to) const;

    // Replaces the whole text with a copy of `bytes`, taken up to its first
    // byte 0. Throws std::bad_alloc with nothing changed when there is no
    // room.
    void Assign(std::string_view bytes);
    // Replaces the whole text with the block's bytes, taken up to the first
    // byte 0, without a copy; the room after them takes what is typed
    // first. A block that holds a text as this buffer stored it (given back
    // before) becomes the text again as it was. Gives the old text back as
    // a block: its first block as it is when it holds the text alone,
    // otherwise the whole of what was stored.
    Block Adopt(Block block);
    // Replaces `removed` bytes at `offset` with `inserted`; the same
    // guarantee as Assign.
    void Replace(std::size_t offset, std::size_t removed, std::string_view inserted);
    // The same with at most `most` bytes that `fill` writes in place, taken
    // up to the first byte 0 they hold; their room is had before they are
    // written, and nothing changes when that or `fill` fails. Returns how
    // many bytes came.
    std::size_t ReplaceFilled(std::size_t offset, std::size_t removed, std::size_t most,
                              ByteFiller& fill);

    // Lines are what the breaks separate; line 0 starts at 0. A lone CR or
    // LF belongs to its line. The index's pages a query touches are made
    // from the bytes, a few kept: a query may ask for that room (throws
    // std::bad_alloc, a few MB at most).
    std::size_t LineCount() const { return breaks_.Count() + 1; }
    std::size_t LineOf(std::size_t offset) const {
        return breaks_.FirstEndingAfter(bytes_, offset);
    }
    std::size_t LineStart(std::size_t line) const {
        return line == 0 ? 0 : breaks_.At(bytes_, line - 1) + 2;
    }
    // Where the line's break (its CR) stands, or the end of the text.
    std::size_t LineEnd(std::size_t line) const {
        return line < breaks_.Count() ? breaks_.At(bytes_, line) : Size();
    }
    // Whether `offset` stands between the CR and the LF of a break.
    bool InsideBreak(std::size_t offset) const {
        return offset > 0 && offset < Size() && At(offset - 1) == '\r' && At(offset) == '\n';
    }

    // Observers are told in the order they came; each stays until removed.
    // Listening changes nothing of the text.
    void AddObserver(TextObserver* observer) const { observers_.push_back(observer); }
    void RemoveObserver(TextObserver* observer) const;

private:
    // The piece holding `offset` (the count of pieces for the end).
    std::size_t PieceIndex(std::size_t offset) const {
        return text_.starts.LowerBound(offset + 1) - 1;
    }
    std::size_t PieceStart(std::size_t i) const { return text_.starts.At(i); }
    // Makes the piece holding `offset` the one At() reads; false past the end.
    bool See(std::size_t offset) const;
    void Forget() const {
        seen_ = {};
        seenStart_ = 0;
    }
    // Where `n` bytes typed or pasted will be appended: the room after the
    // last block's bytes, or a new block (throws std::bad_alloc).
    void RoomToAppend(std::size_t n);
    // What the line index reads: a stored text's bytes.
    struct Bytes final : TextBytes {
        explicit Bytes(const StoredText& text) : text(&text) {}
        textmodel::Pieces Of(std::size_t from, std::size_t to) const override {
            return PiecesIn(*text, from, to);
        }
        std::size_t Size() const override { return text->size; }
        const StoredText* text;
    };

    StoredText text_;
    Untouched untouched_; // the last block's room never written
    mutable std::string_view seen_;
    mutable std::size_t seenStart_ = 0;
    Bytes bytes_{text_};
    LineIndex breaks_;
    mutable std::vector<TextObserver*> observers_;
};

} // namespace textmodel

/*
 * Edits a text by rearranging views over blocks whose bytes stay put, and answers reads from those
 * views. An edit goes from Replace to ReplaceFilled, which writes new bytes into the last block's
 * room through RoomToAppend, then swaps the affected pieces, their starts and the line breaks.
 * Adopt exchanges the whole text for a block, and MappedStretches builds such a block over a
 * mapped file. Reads keep the last piece seen as a shortcut, so Adopt and ReplaceFilled call
 * Forget once the pieces have changed. Steps that can fail are placed ahead of the change, so that
 * a failed edit leaves the text as it was.
 */
#include "textmodel/textbuffer.h"

#include "os/room.h"
#include "textmodel/crlf.h"

#include <algorithm>
#include <cstring>

namespace textmodel {

namespace {

// What typing and small pastes are appended to when the last block has no
// room left: a block of its own, whose pages are had as they are written.
constexpr std::size_t ChunkSize = std::size_t(1) << 20;

} // namespace

std::string TextBuffer::Copy(std::size_t from, std::size_t to) const {
    to = std::min(to, Size());
    if (from >= to)
        return {};
    os::MakeSureOfRoom(to - from);
    std::string out;
    out.reserve(to - from);
    Read(from, to, [&](std::string_view piece) { out.append(piece); });
    return out;
}

bool TextBuffer::See(std::size_t offset) const {
    if (offset >= Size()) {
        Forget();
        return false;
    }
    const std::size_t i = PieceIndex(offset);
    seen_ = text_.pieces.At(i);
    seenStart_ = PieceStart(i);
    return true;
}

std::string_view TextBuffer::PieceAt(std::size_t offset) const {
    // The subtraction is unsigned: an offset before seenStart_ wraps to a huge number, so one
    // comparison catches both sides of the remembered piece. After Forget the piece has size 0 and
    // the test sends the read to See.
    if (offset - seenStart_ >= seen_.size() && !See(offset))
        return {};
    return seen_.substr(offset - seenStart_);
}

std::string_view TextBuffer::PieceBefore(std::size_t offset) const {
    if (offset == 0 || offset > Size())
        return {};
    // Looks up the byte before the offset, so that at a piece's edge the left one is chosen: with
    // pieces starting at 0 and 5, offset 5 gives the whole first piece.
    const std::size_t i = PieceIndex(offset - 1);
    return text_.pieces.At(i).substr(0, offset - PieceStart(i));
}

Pieces PiecesIn(const StoredText& text, std::size_t from, std::size_t to) {
    to = std::min(to, text.size);
    if (from >= to)
        return {};
    // The last piece starting at or before the offset holds it: with starts 0 and 5, offset 4
    // gives piece 0 and offset 5 gives piece 1.
    const auto index = [&](std::size_t offset) { return text.starts.LowerBound(offset + 1) - 1; };
    const std::size_t first = index(from);
    const std::size_t last = index(to - 1);
    const std::size_t skip = from - text.starts.At(first);
    // What the last piece holds past the range. For pieces of 5 and 7 bytes and the range [3, 9),
    // skip is 3 and cut is 5 + 7 - 9 = 3.
    const std::size_t cut = text.starts.At(last) + text.pieces.At(last).size() - to;
    return {text.pieces.Front(first, last + 1), text.pieces.Back(first, last + 1), to - from, skip,
            cut};
}

textmodel::Pieces TextBuffer::PiecesOf(std::size_t from, std::size_t to) const {
    return PiecesIn(text_, from, to);
}

Block MappedStretches(std::shared_ptr<const os::Mapping> mapping,
                      std::span<const Stretch> stretches) {
    auto text = std::make_shared<StoredText>();
    text->blocks.reserve(8);
    text->mappings.reserve(1);
    text->pieces.Reserve(stretches.size() + 1);
    text->starts.Reserve(stretches.size() + 1);
    // Every line end the reader put in is the same two bytes at the start
    // of the block typing goes to.
    Block typed = MakeBlock(ChunkSize);
    std::memcpy(typed.data.get(), "\r\n", 2);
    // Counting the pair as written keeps typing from overwriting it, since new bytes go after the
    // block's size.
    typed.size = 2;
    const std::string_view lineEnd(typed.data.get(), 2);
    std::size_t size = 0;
    for (const Stretch& stretch : stretches) {
        std::string_view piece = lineEnd;
        if (stretch.from != Stretch::LineEnd) {
            // A stretch starting past the mapping is dropped and one running over its end is
            // shortened: in 100 mapped bytes, 20 asked for at 90 become 10.
            if (stretch.from >= mapping->Size())
                continue;
            piece = {mapping->Data() + stretch.from,
                     std::min(stretch.size, mapping->Size() - stretch.from)};
        }
        // An empty piece would share its start with the next one, and the lookup by start needs
        // each start to belong to one piece.
        if (piece.empty())
            continue;
        text->pieces.PushBack(piece);
        text->starts.PushBack(size);
        size += piece.size();
    }
    text->size = size;
    text->blocks.push_back(std::move(typed));
    // The pieces point into the mapped bytes, so the text holds the mapping for as long as it
    // lives.
    text->mappings.push_back(std::move(mapping));
    Block block;
    block.size = text->size;
    block.capacity = text->blocks.back().capacity;
    block.stored = std::move(text);
    return block;
}

Block MappedText(std::shared_ptr<const os::Mapping> mapping, std::size_t size) {
    const Stretch whole{0, size};
    return MappedStretches(std::move(mapping), {&whole, 1});
}

Pieces PiecesOfBlock(const Block& block) {
    if (!block.stored)
        return Pieces(block.View());
    const StoredText& text = *block.stored;
    return {text.pieces.Front(0, text.pieces.Size()), text.pieces.Back(0, text.pieces.Size()),
            text.size};
}

void TextBuffer::Assign(std::string_view bytes) {
    // Without a byte 0, find gives npos and substr keeps everything.
    bytes = bytes.substr(0, bytes.find('\0'));
    Adopt(BlockOf(bytes, GapFor(bytes.size())));
}

Block TextBuffer::Adopt(Block block) {
    // The text is counted where it lies, before anything changes: a byte 0
    // ends a block's bytes.
    LineIndex index;
    if (block.stored) {
        std::size_t size = 0;
        index = LineIndex::OfText(Bytes(*block.stored), false, size);
    } else if (block.withoutBreaks) {
        // The flag is taken at its word and the bytes are not read here, so a block carrying it
        // must hold neither a line break nor a byte 0.
        index = LineIndex::WithoutBreaks(block.size);
    } else {
        struct Whole final : TextBytes {
            textmodel::Pieces Of(std::size_t from, std::size_t to) const override {
                return textmodel::Pieces(bytes.substr(from, to - from));
            }
            std::size_t Size() const override { return bytes.size(); }
            std::string_view bytes;
        } whole;
        whole.bytes = block.View();
        std::size_t size = 0;
        index = LineIndex::OfText(whole, true, size);
        // The count stops at the first byte 0, and the block is shortened to match before a piece
        // is made over it.
        block.size = size;
    }
    StoredText fresh;
    if (block.stored) {
        // The stored text is moved out, not copied, so what the block pointed to is used up by
        // this.
        fresh = std::move(*block.stored);
    } else {
        // Typing may bring breaks into this block, and it may be handed back later as the old
        // text, when the flag would no longer hold.
        block.withoutBreaks = false;
        fresh.size = block.size;
        // Everything that can fail before anything changes: the lists.
        fresh.blocks.reserve(8);
        if (fresh.size > 0) {
            fresh.pieces.Reserve(1);
            fresh.starts.Reserve(1);
            fresh.pieces.PushBack(block.View());
            fresh.starts.PushBack(0);
        }
        fresh.blocks.push_back(std::move(block));
    }
    // The old text: its first block alone when that holds it as it came.
    Block old;
    const bool alone =
        text_.blocks.size() == 1 &&
        (text_.size == 0 ||
         (text_.pieces.Size() == 1 && text_.pieces.At(0).data() == text_.blocks[0].data.get()));
    if (alone) {
        old = std::move(text_.blocks[0]);
        // The block's size counts bytes appended, not bytes still in the text: after 4 of 10 are
        // deleted at the end, the block says 10 and the text 6.
        old.size = text_.size;
    } else if (!text_.blocks.empty()) {
        std::size_t held = 0;
        for (const Block& b : text_.blocks)
            held += b.capacity;
        old.size = text_.size;
        old.capacity = held;
        old.stored = std::make_shared<StoredText>(std::move(text_));
    }
    text_ = std::move(fresh);
    // Whoever made the last block wrote its bytes, not the room after them.
    const Block& last = text_.blocks.back();
    untouched_.Set(last.data.get(), 1, last.capacity, last.size, last.capacity);
    breaks_ = std::move(index);
    Forget();
    // Observers hear of it last, when pieces, index and the remembered piece already agree on the
    // new text.
    for (TextObserver* observer : observers_)
        observer->Reset();
    return old;
}

void TextBuffer::RoomToAppend(std::size_t n) {
    if (!text_.blocks.empty()) {
        const Block& last = text_.blocks.back();
        if (last.capacity - last.size >= n)
            return;
    }
    if (text_.blocks.size() == text_.blocks.capacity()) {
        // The list grows ahead of the push, which then has no need to reallocate: 8 blocks make
        // room for 2 * 8 + 8 = 24.
        os::MakeSureOfRoom(2 * text_.blocks.size() * sizeof(Block) + 8 * sizeof(Block));
        text_.blocks.reserve(2 * text_.blocks.size() + 8);
    }
    Block chunk = MakeBlock(std::max(n, ChunkSize));
    untouched_.Set(chunk.data.get(), 1, chunk.capacity, 0, chunk.capacity);
    text_.blocks.push_back(std::move(chunk));
}

void TextBuffer::Replace(std::size_t offset, std::size_t removed, std::string_view inserted) {
    struct Copy final : ByteFiller {
        explicit Copy(std::string_view bytes) : bytes(bytes) {}
        std::size_t Fill(char* to, std::size_t) override {
            if (!bytes.empty())
                std::memcpy(to, bytes.data(), bytes.size());
            return bytes.size();
        }
        std::string_view bytes;
    } copy(inserted); // taken up to a byte 0 as any filler's bytes
    ReplaceFilled(offset, removed, copy.bytes.size(), copy);
}

std::size_t TextBuffer::ReplaceFilled(std::size_t offset, std::size_t removed, std::size_t most,
                                      ByteFiller& fill) {
    const std::size_t size = Size();
    offset = std::min(offset, size);
    removed = std::min(removed, size - offset);
    const std::size_t end = offset + removed;

    // The bytes are written where they will stay, in the room after the
    // last block's bytes, which is no part of the text until it is taken.
    std::string_view inserted;
    if (most > 0) {
        // The block's size is not advanced yet, so if the fill throws, the next edit writes over
        // the same room.
        RoomToAppend(most);
        const Block& last = text_.blocks.back();
        untouched_.Ask({last.size, last.size + most});
        char* at = last.data.get() + last.size;
        const std::size_t filled = std::min(fill.Fill(at, most), most);
        const void* nul = fill.StopsAtNul() ? nullptr : std::memchr(at, 0, filled);
        inserted = {at,
                    nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - at) : filled};
    }
    const std::size_t n = inserted.size();

    // The pieces that change: [low, high), the first perhaps keeping its
    // bytes before the edit, the last those after it.
    const std::size_t count = text_.pieces.Size();
    const std::size_t low = offset < size ? PieceIndex(offset) : count;
    const std::size_t lowStart = low < count ? PieceStart(low) : size;
    std::size_t high = end < size ? PieceIndex(end) : count;
    const std::size_t highStart = high < count ? PieceStart(high) : size;
    // The edit ends inside piece `high`, whose tail must survive, so that piece joins those
    // replaced. With two pieces of 10 bytes, removing 10 at offset 4 ends at 14: both pieces go,
    // and bytes [0, 4) and [14, 20) come back as new ones.
    const bool right = high < count && end > highStart;
    if (right)
        ++high;
    // Typing goes on where the piece before it ends, in the room after the
    // last block's bytes.
    const bool extends =
        removed == 0 && n > 0 && offset > 0 && offset == lowStart && !text_.blocks.empty() && [&] {
            const std::string_view before = text_.pieces.At(low - 1);
            const Block& last = text_.blocks.back();
            return before.data() + before.size() == last.data.get() + last.size &&
                   last.capacity - last.size >= n;
        }();

    // Everything else that can fail comes first: the lists', the index's.
    if (!extends) {
        // An edit puts in at most three pieces: the head kept, the inserted bytes and the tail
        // kept.
        text_.pieces.Reserve(3, low);
        text_.starts.Reserve(3, low);
    }
    LineIndex::Edit lines;
    // Runs while bytes_ still reads the old text; Apply finishes the index further down, once
    // bytes_ reads the new one.
    breaks_.Prepare(bytes_, offset, removed, inserted, lines);

    for (TextObserver* observer : observers_)
        observer->BeforeReplace(offset, removed);
    const std::ptrdiff_t shift =
        static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(removed);

    const std::string_view put = inserted;
    if (n > 0) {
        Block& last = text_.blocks.back();
        // Takes the written bytes into the block. This must follow the `extends` test, which
        // compares the previous piece's end with the size before the edit.
        last.size += n;
        untouched_.Within(last.size, last.capacity);
    }
    if (removed == 0 && n == 0) {
        // Nothing changes.
    } else if (extends) {
        std::string_view& before = text_.pieces.Ref(low - 1);
        before = {before.data(), before.size() + n};
        // No piece is added, but those from `low` on now start n bytes later.
        text_.starts.Replace(low, low, {}, shift);
    } else {
        std::string_view pieces[3];
        std::size_t starts[3];
        std::size_t made = 0;
        if (offset > lowStart) {
            pieces[made] = text_.pieces.At(low).substr(0, offset - lowStart);
            starts[made++] = lowStart;
        }
        if (n > 0) {
            pieces[made] = put;
            starts[made++] = offset;
        }
        if (right) {
            // `high` was stepped past this piece above, hence the - 1. Its tail is read before the
            // lists are changed, while index and start still match the old text.
            pieces[made] = text_.pieces.At(high - 1).substr(end - PieceStart(high - 1));
            starts[made++] = offset + n;
        }
        text_.pieces.Replace(low, high - low, std::span(pieces, made));
        text_.starts.Replace(low, high, std::span(starts, made), shift);
    }
    text_.size = size - removed + n;
    Forget();

    breaks_.Apply(bytes_, lines);
    for (TextObserver* observer : observers_)
        observer->AfterReplace(offset, removed, n);
    return n;
}

void TextBuffer::RemoveObserver(TextObserver* observer) const {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

} // namespace textmodel

/*
 * An edit of a stretch copies the bytes it will remove, warns the observers, changes the buffer,
 * records the step and then tells the observers what changed. A change of the whole text makes no
 * such copy: the old block itself becomes the step, or is let go. Undo and redo share one exchange
 * of a step's bytes with the text's, which leaves the step ready for the opposite direction.
 * Memory-hungry work runs in a retry loop that drops old steps, so it may start over from its
 * first line.
 */
#include "textmodel/document.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace textmodel {

Document::Document() {
    buffer_.Assign({});
}

Block Document::CopyOf(std::size_t from, std::size_t to) const {
    Block copy = MakeBlock(to - from);
    // The size grows piece by piece, so it is also where the next piece lands.
    buffer_.Read(from, to, [&](std::string_view piece) {
        std::memcpy(copy.data.get() + copy.size, piece.data(), piece.size());
        copy.size += piece.size();
    });
    return copy;
}

// Clamps both ends to the text, then widens them out of a break. In "ab\r\ncd", an insertion at 3
// becomes [2, 4), so the whole CR LF is replaced.
std::pair<std::size_t, std::size_t> Document::Span(std::size_t from, std::size_t to) const {
    from = std::min(from, buffer_.Size());
    if (buffer_.InsideBreak(from))
        --from;
    to = std::max(from, std::min(to, buffer_.Size()));
    if (buffer_.InsideBreak(to))
        ++to;
    return {from, to};
}

void Document::Before() {
    for (DocumentObserver* observer : observers_)
        observer->BeforeChange();
}

void Document::Tell(const Change& change) {
    for (DocumentObserver* observer : observers_)
        observer->Changed(change);
}

void Document::RemoveObserver(DocumentObserver* observer) {
    // An observer added twice goes entirely with one call; an unknown one changes nothing.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Document::Replace(std::size_t from, std::size_t to, std::string_view bytes,
                       EditHistory::Kind kind, char typed) {
    std::tie(from, to) = Span(from, to);
    bytes = bytes.substr(0, bytes.find('\0'));
    if (from == to && bytes.empty())
        return;
    WithRoom([&] {
        Edit edit{from, CopyOf(from, to), bytes.size(), nullptr, false};
        Before();
        buffer_.Replace(from, to - from, bytes); // throws with nothing changed
        // Caught here because WithRoom would otherwise run the whole block again and replace a
        // second time. Before, by contrast, may be called again when the buffer's own change
        // fails.
        try {
            history_.Record(std::move(edit), kind, typed);
        } catch (const std::bad_alloc&) {
            // The text is right; only its history is lost.
        }
    });
    Tell({from, to - from, bytes.size(), ChangeKind::Edit});
}

void Document::ReplaceFilled(std::size_t from, std::size_t to, std::size_t most, ByteFiller& fill,
                             EditHistory::Kind kind) {
    std::tie(from, to) = Span(from, to);
    if (from == to && most == 0)
        return;
    std::size_t added = 0;
    WithRoom([&] {
        Edit edit{from, CopyOf(from, to), 0, nullptr, false};
        Before();
        added = buffer_.ReplaceFilled(from, to - from, most, fill); // nothing changed if it throws
        // This leaves only the lambda, so no empty step is recorded; the same test below keeps
        // Changed from being sent.
        if (from == to && added == 0)
            return;
        edit.here = added;
        try {
            history_.Record(std::move(edit), kind);
        } catch (const std::bad_alloc&) {
            // The text is right; only its history is lost.
        }
    });
    if (from == to && added == 0)
        return;
    Tell({from, to - from, added, ChangeKind::Edit});
}

void Document::SetText(std::string_view bytes, bool undoable) {
    bytes = bytes.substr(0, bytes.find('\0'));
    Block block;
    WithRoom([&] { block = BlockOf(bytes, GapFor(bytes.size())); });
    Adopt(std::move(block), undoable);
}

void Document::Adopt(Block block, bool undoable, std::shared_ptr<const Remake> remake) {
    Before();
    const std::size_t oldSize = buffer_.Size();
    Block old = buffer_.Adopt(std::move(block));
    const std::size_t newSize = buffer_.Size();
    // Freed before Record, which then has an empty block to store.
    if (remake)
        old = {}; // made again when it is wanted
    if (undoable) {
        try {
            // Offset 0 and the full new size are what Swap later recognises as a whole-text step.
            history_.Record(Edit{0, std::move(old), newSize, std::move(remake), false},
                            EditHistory::Kind::Other);
        } catch (const std::bad_alloc&) {
        }
    } else {
        history_.Clear();
    }
    old = {};
    Tell({0, oldSize, newSize, undoable ? ChangeKind::Whole : ChangeKind::Fresh});
}

// If "abc" at 5 became "xy", the step holds "abc" with here = 2; afterwards it holds "xy" with
// here = 3, and observers get {5, 2, 3}.
void Document::Swap(Edit& edit, ChangeKind kind) {
    Before();
    const std::size_t removed = edit.here;
    if (edit.remake) {
        // The other side is made anew; this side can be made again from it.
        const textmodel::Pieces now = buffer_.Pieces();
        // Made while the old pieces are still valid; if it throws, neither text nor step has
        // changed.
        Block made = edit.forth ? edit.remake->Forth(now) : edit.remake->Back(now);
        edit.here = made.size;
        buffer_.Adopt(std::move(made));
        edit.forth = !edit.forth;
    } else if (edit.offset == 0 && edit.here == buffer_.Size()) {
        // The whole text: the stored blocks change places, nothing is copied.
        const std::size_t added = edit.away.size;
        edit.away = buffer_.Adopt(std::move(edit.away));
        edit.here = added;
    } else {
        // Copied first, since the replacement overwrites these bytes.
        Block nowHere = CopyOf(edit.offset, edit.offset + edit.here);
        buffer_.Replace(edit.offset, edit.here, edit.away.View());
        edit.here = edit.away.size;
        edit.away = std::move(nowHere);
    }
    Tell({edit.offset, removed, edit.here, kind});
}

void Document::Undo() {
    if (history_.CanUndo())
        // Room is made by dropping the oldest steps, which may be this one.
        WithRoom([&] {
            if (history_.CanUndo())
                history_.Undo([&](Edit& edit) { Swap(edit, ChangeKind::Undo); });
        });
}

void Document::Redo() {
    if (history_.CanRedo())
        WithRoom([&] {
            // Checked again on each try: redo steps are dropped before undo steps.
            if (history_.CanRedo())
                history_.Redo([&](Edit& edit) { Swap(edit, ChangeKind::Redo); });
        });
}

} // namespace textmodel

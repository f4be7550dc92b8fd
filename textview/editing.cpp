// Changes of the text: edits with their undo steps, the clipboard commands.
#include "textview/viewstate.h"

#include "os/room.h"
#include "textview/clipboardformats.h"
#include "textview/codepage.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cstring>

namespace textview {

void TextView::Impl::Replace(std::size_t from, std::size_t to, std::string_view bytes,
                             EditHistory::Kind kind, char typed) {
    from = Clamp(from);
    to = std::max(from, std::min(to, buffer.Size()));
    if (buffer.InsideBreak(to))
        ++to;
    bytes = bytes.substr(0, bytes.find('\0'));
    if (from == to && bytes.empty())
        return;
    WithRoom([&] {
        Edit edit{from, CopyOf(from, to), bytes.size(), nullptr, false};
        KeepSharedSelection();
        buffer.Replace(from, to - from, bytes); // throws with nothing changed
        try {
            history.Record(std::move(edit), kind, typed);
        } catch (const std::bad_alloc&) {
            // The text is right; only its history is lost.
        }
    });
    anchor = caret = Clamp(from + bytes.size());
    wantedX = -1;
    AfterChange(from, to - from, bytes.size(), true);
}

Block TextView::Impl::CopyOf(std::size_t from, std::size_t to) const {
    Block copy = textmodel::MakeBlock(to - from);
    buffer.Read(from, to, [&](std::string_view piece) {
        std::memcpy(copy.data.get() + copy.size, piece.data(), piece.size());
        copy.size += piece.size();
    });
    return copy;
}

void TextView::Impl::Swap(Edit& edit) {
    KeepSharedSelection();
    const std::size_t removed = edit.here;
    if (edit.remake) {
        // The other side is made anew; this side can be made again from it.
        const textmodel::Pieces now = buffer.Pieces();
        Block made = edit.forth ? edit.remake->Forth(now) : edit.remake->Back(now);
        edit.here = made.size;
        buffer.Adopt(std::move(made));
        edit.forth = !edit.forth;
    } else if (edit.offset == 0 && edit.here == buffer.Size()) {
        // The whole text: the stored blocks change places, nothing is copied.
        const std::size_t added = edit.away.size;
        edit.away = buffer.Adopt(std::move(edit.away));
        edit.here = added;
    } else {
        Block nowHere = CopyOf(edit.offset, edit.offset + edit.here);
        buffer.Replace(edit.offset, edit.here, edit.away.View());
        edit.here = edit.away.size;
        edit.away = std::move(nowHere);
    }
    // The caret goes after what came (back), nothing selected.
    anchor = caret = Clamp(edit.offset + edit.here);
    wantedX = -1;
    AfterChange(edit.offset, removed, edit.here, true);
}

void TextView::Impl::AfterChange(std::size_t position, std::size_t removed, std::size_t added,
                                 bool user) {
    emit q->TextChanged(position, removed, added);
    if (user)
        emit q->ChangedByUser();
    MoveBarEnd(position, removed, added);
    // Keys come in bursts: the bar is set once for all of them, before the
    // next paint at the latest. The program's own changes set it at once.
    if (user)
        UpdateScrollBarSoon();
    else
        UpdateScrollBar();
    const std::size_t topBefore = top;
    EnsureCaretVisible();
    RestartBlink();
    // Rows above the one before the change keep their bytes and breaks: only
    // from there down is painted again (a word may move up a row, so the row
    // before too), unless the view moved; and only down to the line's end
    // when the change stayed in a line whose end stayed where it was.
    const std::optional<int> y =
        top == topBefore && position >= top ? RowY(position) : std::nullopt;
    const std::size_t line = buffer.LineOf(position);
    const std::size_t lines = buffer.LineCount();
    const std::optional<int> endY =
        position + added <= buffer.LineEnd(line) ? RowY(buffer.LineEnd(line)) : std::nullopt;
    const bool rowsBelowStay = y && endY && lineEndSeen.known && lineEndSeen.line == line &&
                               lineEndSeen.lines == lines && lineEndSeen.top == top &&
                               lineEndSeen.y == *endY;
    lineEndSeen = {endY.has_value(), line, lines, top, endY.value_or(0)};
    const int height = q->viewport()->height();
    const int bottom = rowsBelowStay ? std::min(height, *endY + style.LineHeight()) : height;
    if (y) {
        const int from = std::max(0, *y - style.LineHeight());
        q->viewport()->update(QRect(0, from, q->viewport()->width(), bottom - from));
    } else {
        q->viewport()->update();
    }
    q->updateMicroFocus();
    emit q->SelectionMoved();
}

void TextView::Impl::ShareSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (anchor != caret && clipboard->supportsSelection()) {
        auto* mime = new SelectionMime(q, SelStart(), SelEnd());
        clipboard->setMimeData(mime, QClipboard::Selection);
        shared = mime;
    }
}

void TextView::SetBytes(std::string_view bytes, bool undoable) {
    bytes = bytes.substr(0, bytes.find('\0'));
    Block block;
    d_->WithRoom([&] { block = textmodel::BlockOf(bytes, textmodel::GapFor(bytes.size())); });
    AdoptBytes(std::move(block), undoable);
}

void TextView::AdoptBytes(Block block, bool undoable,
                          std::shared_ptr<const textmodel::Remake> remake) {
    d_->KeepSharedSelection();
    const std::size_t oldSize = d_->buffer.Size();
    Block old = d_->buffer.Adopt(std::move(block));
    const std::size_t newSize = d_->buffer.Size();
    if (remake)
        old = {}; // made again when it is wanted
    if (undoable) {
        try {
            d_->history.Record(Edit{0, std::move(old), newSize, std::move(remake), false},
                               EditHistory::Kind::Other);
        } catch (const std::bad_alloc&) {
        }
    } else {
        d_->history.Clear();
    }
    old = {};
    d_->anchor = d_->caret = 0;
    d_->wantedX = -1;
    d_->top = 0;
    d_->ForgetPreedit();
    d_->AfterChange(0, oldSize, newSize, false);
}

void TextView::CommitComposition() {
    d_->CommitPreedit();
}

void TextView::ReplaceSelection(std::string_view bytes) {
    d_->history.Seal();
    d_->Replace(d_->SelStart(), d_->SelEnd(), bytes, EditHistory::Kind::Other);
}

void TextView::ReplaceWhole(Block block, std::size_t caret) {
    d_->history.Seal();
    AdoptBytes(std::move(block), true);
    SetCaret(caret);
    emit ChangedByUser();
}

void TextView::GrowWithRoom(const std::function<void()>& grow) {
    d_->WithRoom(grow);
}

bool TextView::cut() {
    if (!HasSelection())
        return true;
    if (!copy())
        return false;
    ReplaceSelection({});
    return true;
}

bool TextView::copy() {
    if (!HasSelection())
        return true;
    const auto pieces = d_->PiecesOf(SelectionStart(), SelectionEnd());
    const std::size_t size = SelectionEnd() - SelectionStart();
    // Three bytes a byte at most: only a text that could pass the bound is
    // counted, the others are not read twice.
    const std::size_t foreign = size <= ClipboardLimit / 3 ? 3 * size : ForeignUtf8Size(pieces);
    if (foreign > ClipboardLimit) {
        emit TooLargeForClipboard();
        return false;
    }
    // The copy is made now, the UTF-8 when another program asks: its room
    // is asked now too, so that a copy that went in can be given.
    os::MakeSureOfRoom(size + foreign);
    QGuiApplication::clipboard()->setMimeData(MimeForBytes(pieces));
    return true;
}

void TextView::SetPasteGate(std::function<bool()> gate) {
    d_->pasteGate = std::move(gate);
}

void TextView::paste() {
    // The clipboard's copies are growth too: the oldest undo steps go
    // before they are refused.
    std::optional<std::string> bytes;
    d_->WithRoom([&] {
        bytes = BytesFromMime(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    });
    if (!bytes || bytes->empty())
        return;
    ReplaceSelection(*bytes);
}

void TextView::undo() {
    if (d_->history.CanUndo())
        // Room is made by dropping the oldest steps, which may be this one.
        d_->WithRoom([&] {
            if (d_->history.CanUndo())
                d_->history.Undo([&](Edit& edit) { d_->Swap(edit); });
        });
}

void TextView::redo() {
    if (d_->history.CanRedo())
        d_->WithRoom([&] {
            if (d_->history.CanRedo())
                d_->history.Redo([&](Edit& edit) { d_->Swap(edit); });
        });
}

bool TextView::IsUndoAvailable() const {
    return d_->history.CanUndo();
}

bool TextView::IsRedoAvailable() const {
    return d_->history.CanRedo();
}

QMimeData* TextView::CreateMimeData(std::size_t from, std::size_t to) const {
    return MimeForBytes(d_->PiecesOf(from, to));
}

} // namespace textview

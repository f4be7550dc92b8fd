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

void TextView::Impl::Changed(const textmodel::Change& change) {
    switch (change.kind) {
    case textmodel::ChangeKind::Edit:
    case textmodel::ChangeKind::Undo:
    case textmodel::ChangeKind::Redo:
        // The caret goes after what came (back), nothing selected.
        anchor = caret = Clamp(change.offset + change.added);
        wantedX = -1;
        AfterChange(change.offset, change.removed, change.added, true);
        break;
    case textmodel::ChangeKind::Whole:
    case textmodel::ChangeKind::Fresh:
        anchor = caret = 0;
        wantedX = -1;
        top = 0;
        ForgetPreedit();
        AfterChange(0, change.removed, change.added, false);
        break;
    }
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
    d_->document.SetText(bytes, undoable);
}

void TextView::AdoptBytes(Block block, bool undoable,
                          std::shared_ptr<const textmodel::Remake> remake) {
    d_->document.Adopt(std::move(block), undoable, std::move(remake));
}

void TextView::CommitComposition() {
    d_->CommitPreedit();
}

void TextView::ReplaceSelection(std::string_view bytes) {
    d_->document.Seal();
    d_->Replace(d_->SelStart(), d_->SelEnd(), bytes, EditHistory::Kind::Other);
}

void TextView::ReplaceWhole(Block block, std::size_t caret) {
    d_->document.Seal();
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
    std::optional<IncomingText> incoming;
    d_->WithRoom([&] {
        incoming = IncomingFromMime(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    });
    if (!incoming || incoming->Size() == 0)
        return;
    // Its bytes are made where they go in the text, not made and copied.
    d_->document.Seal();
    d_->document.ReplaceFilled(d_->SelStart(), d_->SelEnd(), incoming->Size(), *incoming,
                               EditHistory::Kind::Other);
}

void TextView::undo() {
    d_->document.Undo();
}

void TextView::redo() {
    d_->document.Redo();
}

bool TextView::IsUndoAvailable() const {
    return d_->document.CanUndo();
}

bool TextView::IsRedoAvailable() const {
    return d_->document.CanRedo();
}

QMimeData* TextView::CreateMimeData(std::size_t from, std::size_t to) const {
    return MimeForBytes(d_->PiecesOf(from, to));
}

} // namespace textview

// The mouse: clicks, drags of the selection, drops, the wheel, the context menu.
#include "textview/viewstate.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>

#include <algorithm>

namespace textview {

// Turns pointer input into caret moves, selections, edits and scrolling. A press settles what the
// moves after it mean: inside the selection it arms a drag of the text, elsewhere it starts
// selecting, and moves and the release act on those flags. While a selecting drag is held above or
// below the view, a timer scrolls and extends towards the last pointer place. A drop from this
// same view runs inside the exec() of its drag, so both ends share a flag that tells who removes
// the moved text.
void TextView::mousePressEvent(QMouseEvent* event) {
    d_->Guard([&] {
        d_->CommitPreedit();
        const std::size_t at = OffsetAt(event->position().toPoint());
        d_->pressPoint = event->position().toPoint();
        d_->mouse = d_->pressPoint;
        if (event->button() == Qt::LeftButton && d_->sinceDoubleClick.isValid() &&
            d_->sinceDoubleClick.elapsed() <
                QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
            (d_->pressPoint - d_->doubleClickPoint).manhattanLength() <
                QApplication::startDragDistance()) {
            // The timer is used up here, so a further press is an ordinary click until another
            // double click starts it again.
            d_->sinceDoubleClick.invalidate();
            // The whole line, its line break included; a drag on from here
            // takes whole lines.
            const auto [start, end] = d_->LineUnder(at);
            d_->words = false;
            d_->lines = true;
            d_->selecting = true;
            // The same pair that a double click fills with a word's bounds holds the line's bounds
            // here; `words` and `lines` tell which it is.
            d_->wordStart = start;
            d_->wordEnd = end;
            d_->Select(start, end);
            d_->ShareSelection();
            event->accept();
            return;
        }
        if (event->button() == Qt::LeftButton) {
            // The end is outside: with 5 to 8 selected, a press at 5, 6 or 7 may become a drag of
            // the text, and one at 8 starts a new selection.
            const bool inSelection =
                HasSelection() && at >= SelectionStart() && at < SelectionEnd();
            if (inSelection && !(event->modifiers() & Qt::ShiftModifier)) {
                // The selection stays as it is for now: a move that goes far enough drags it, and
                // a release before that collapses it to a caret.
                d_->dragCandidate = true;
            } else {
                d_->selecting = true;
                d_->words = false;
                d_->lines = false;
                // With Shift the old anchor is kept and only the other end moves; without it both
                // ends meet at the press.
                d_->Select(event->modifiers() & Qt::ShiftModifier ? d_->anchor : at, at);
            }
            d_->document.Seal();
        } else if (event->button() == Qt::MiddleButton) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            if (clipboard->supportsSelection()) {
                try {
                    // The bytes are fetched before the caret moves, so running out of memory while
                    // reading them, or finding none, leaves the selection where it was.
                    const std::optional<std::string> bytes = d_->WithRoomFor(
                        [&] { return BytesFromMime(clipboard->mimeData(QClipboard::Selection)); });
                    if (bytes && !bytes->empty()) {
                        d_->Select(at, at);
                        ReplaceSelection(*bytes);
                    }
                } catch (const std::bad_alloc&) {
                    emit RanOutOfMemory();
                }
            }
        }
        event->accept();
    });
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    d_->Guard([&] {
        // Kept on every move, since timerEvent goes by it while the pointer stands still outside
        // the view.
        d_->mouse = event->position().toPoint();
        if (d_->dragCandidate && (event->buttons() & Qt::LeftButton)) {
            // Until the pointer has gone this far the press still counts as a click, and the flag
            // stays set for the release to see.
            if ((d_->mouse - d_->pressPoint).manhattanLength() < QApplication::startDragDistance())
                return;
            // Cleared before exec(), which runs an event loop of its own: the release that ends
            // the drag need not reach mouseReleaseEvent to clear it.
            d_->dragCandidate = false;
            // On the heap because Qt deletes the drag itself once it is over; the MIME data
            // belongs to the drag from setMimeData on.
            auto* drag = new QDrag(this);
            drag->setMimeData(CreateMimeData(SelectionStart(), SelectionEnd()));
            d_->movedByDrop = false;
            // Noted before exec(), because a drop in this view changes the selection while the
            // drag still runs.
            const std::size_t from = SelectionStart();
            const std::size_t to = SelectionEnd();
            const Qt::DropAction action =
                drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            // Only a move that ended outside this view takes the text away here. Inside it,
            // dropEvent has already put the text in its new order, and removing the old range as
            // well would delete other bytes.
            if (action == Qt::MoveAction && !d_->movedByDrop && drag->target() != viewport() &&
                drag->target() != this) {
                try {
                    d_->document.Seal();
                    d_->Replace(from, to, {}, EditHistory::Kind::Other);
                } catch (const std::bad_alloc&) {
                    emit RanOutOfMemory();
                }
            }
            return;
        }
        if (!d_->selecting || !(event->buttons() & Qt::LeftButton))
            return;
        const QRect inside = viewport()->rect();
        if (d_->mouse.y() < inside.top() || d_->mouse.y() > inside.bottom()) {
            // Starting a running timer again would put off its next tick, so a pointer that keeps
            // moving outside the view would hold the scrolling back.
            if (!d_->autoScroll.isActive())
                d_->autoScroll.start(50, this);
        } else {
            d_->autoScroll.stop();
        }
        d_->ExtendTo(OffsetAt(d_->mouse), d_->mouse.x());
    });
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    d_->Guard([&] {
        // Done for the release of any button; if the left one is still held outside the view, the
        // next move starts the timer again.
        d_->autoScroll.stop();
        if (event->button() == Qt::LeftButton) {
            // Still set, so the press inside the selection never became a drag: it was a click,
            // and the caret goes there with nothing selected.
            if (d_->dragCandidate) {
                const std::size_t at = OffsetAt(event->position().toPoint());
                d_->Select(at, at);
            }
            d_->dragCandidate = false;
            if (d_->selecting)
                d_->ShareSelection();
            d_->selecting = false;
        }
        event->accept();
    });
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    d_->Guard([&] {
        // Qt sends a double click in place of the second press, so the other buttons are handled
        // as a press: two quick middle clicks paste twice.
        if (event->button() != Qt::LeftButton) {
            mousePressEvent(event);
            return;
        }
        const std::size_t at = OffsetAt(event->position().toPoint());
        const auto [start, end] = d_->WordUnder(at);
        // Read by mousePressEvent, which takes a left press soon after and close by as the third
        // click and selects the line.
        d_->sinceDoubleClick.start();
        d_->doubleClickPoint = event->position().toPoint();
        d_->wordStart = start;
        d_->wordEnd = end;
        d_->words = true;
        d_->lines = false;
        d_->selecting = true;
        d_->Select(start, end);
        d_->ShareSelection();
        event->accept();
    });
}

void TextView::wheelEvent(QWheelEvent* event) {
    d_->Guard([&] { d_->Wheel(*event); });
}

void TextView::Impl::Wheel(QWheelEvent& event) {
    // Shift turns the wheel's steps sideways on some platforms.
    const QPoint delta = event.angleDelta();
    // Fine wheels and touchpads send parts of a 120 notch, which add up here. Three events of 50
    // give no notch, no notch, then one with 30 left over. Division rounds towards zero, so -150
    // likewise gives -1 and leaves -30.
    wheelRest += delta.y() != 0 ? delta.y() : delta.x();
    const int notches = wheelRest / 120;
    wheelRest -= notches * 120;
    // Accepted even when no full notch has come together yet; otherwise the event would go on to
    // the parent widget.
    event.accept();
    if (notches == 0)
        return;
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Control wins when both keys are held. A positive notch zooms in but scrolls up, hence the
    // minus signs below. With Shift, a view of 20 full rows moves 19 a notch, so one stays in
    // sight, and a tiny view still moves by one.
    if (mods & Qt::ControlModifier)
        Zoom(zoomSteps + notches);
    else if (mods & Qt::ShiftModifier)
        ScrollRows(-notches * std::max(1, FullRows() - 1));
    else
        ScrollRows(-notches * QApplication::wheelScrollLines());
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    d_->Guard([&] {
        QMenu menu(this);
        const auto add = [&](const QString& caption, QKeySequence::StandardKey key, bool enabled,
                             auto&& action) {
            QAction* item = menu.addAction(caption);
            const QKeySequence shortcut(key);
            // Some standard keys have no binding, and the Delete entry passes UnknownKey: such
            // items show no shortcut.
            if (!shortcut.isEmpty())
                item->setShortcut(shortcut);
            item->setEnabled(enabled);
            // The action is captured by value, as the parameter is gone when the item is chosen.
            // Memory failures are caught here because Qt does not support exceptions passing
            // through its signal delivery.
            connect(item, &QAction::triggered, this, [this, action] {
                try {
                    action();
                } catch (const std::bad_alloc&) {
                    emit RanOutOfMemory();
                }
            });
        };
        const bool selection = HasSelection();
        add(tr("&Undo"), QKeySequence::Undo, IsUndoAvailable(), [this] { undo(); });
        add(tr("&Redo"), QKeySequence::Redo, IsRedoAvailable(), [this] { redo(); });
        menu.addSeparator();
        add(tr("Cu&t"), QKeySequence::Cut, selection, [this] { cut(); });
        add(tr("&Copy"), QKeySequence::Copy, selection, [this] { copy(); });
        // One question to the clipboard's owner, which may be slow to answer.
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        // Only the names of the formats are looked at, not the data. The prefix test also lets
        // through names with a charset, such as "text/plain;charset=utf-8".
        const QStringList offered = clip ? clip->formats() : QStringList();
        const bool pastable =
            std::any_of(offered.begin(), offered.end(), [](const QString& format) {
                return format == QString::fromLatin1(BytesMimeType) ||
                       format.startsWith(QStringLiteral("text/plain"));
            });
        add(tr("&Paste"), QKeySequence::Paste, pastable, [this] { d_->PasteThroughGate(); });
        add(tr("Delete"), QKeySequence::UnknownKey, selection, [this] { ReplaceSelection({}); });
        menu.addSeparator();
        add(tr("Select All"), QKeySequence::SelectAll, Size() > 0, [this] { selectAll(); });
        // Searching belongs to whoever listens: with nothing connected to FindAsked, neither entry
        // is shown.
        if (isSignalConnected(QMetaMethod::fromSignal(&TextView::FindAsked))) {
            menu.addSeparator();
            add(tr("&Find..."), QKeySequence::Find, true, [this] { emit FindAsked(); });
            add(tr("R&eplace..."), QKeySequence::Replace, true, [this] { emit ReplaceAsked(); });
        }
        // Blocks until the menu closes, so the menu on the stack outlives the chosen action.
        menu.exec(event->globalPos());
    });
}

// `take` gets the URLs and the drop's place in global coordinates, and returns whether it took
// them. While it is empty, drags that carry URLs are refused.
void TextView::SetUrlDrop(std::function<bool(const QList<QUrl>&, QPoint)> take) {
    d_->urlDrop = std::move(take);
}

namespace {

// Files and links come as a URL list, often with their URLs as text beside
// it; the list decides. Such a drop is only ever a copy: a file manager told
// of a move would take the file away.
bool CarriesUrls(const QMimeData* mime) {
    return mime && mime->hasUrls();
}

} // namespace

// URLs without a handler are refused even when text comes with them, so a file's address never
// lands in the text by accident. dragMoveEvent sorts drags by the same tests.
void TextView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (CarriesUrls(mime) && d_->urlDrop) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else if (mime && !CarriesUrls(mime) &&
               (mime->hasText() || mime->hasFormat(QString::fromLatin1(BytesMimeType)))) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// The drop marker goes with the drag, wherever it ends.
void TextView::dragLeaveEvent(QDragLeaveEvent* event) {
    d_->dropAt.reset();
    viewport()->update();
    QAbstractScrollArea::dragLeaveEvent(event);
}

void TextView::dragMoveEvent(QDragMoveEvent* event) {
    d_->Guard([&] {
        const QMimeData* mime = event->mimeData();
        if (CarriesUrls(mime) && d_->urlDrop) {
            // Nothing goes into the text: no place is marked.
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
        if (!mime || CarriesUrls(mime) ||
            !(mime->hasText() || mime->hasFormat(QString::fromLatin1(BytesMimeType)))) {
            event->ignore();
            return;
        }
        // paintEvent draws the marker at this offset, and dropEvent inserts there, so the text
        // lands where the marker stood.
        d_->dropAt = OffsetAt(event->position().toPoint());
        viewport()->update();
        event->acceptProposedAction();
    });
}

void TextView::dropEvent(QDropEvent* event) {
    // Copied and cleared first, so the marker goes away whichever way the drop ends.
    const std::optional<std::size_t> dropAt = d_->dropAt;
    d_->dropAt.reset();
    viewport()->update();
    if (CarriesUrls(event->mimeData())) {
        const bool taken =
            d_->urlDrop && d_->urlDrop(event->mimeData()->urls(),
                                       viewport()->mapToGlobal(event->position().toPoint()));
        event->setDropAction(taken ? Qt::CopyAction : Qt::IgnoreAction);
        event->setAccepted(taken);
        return;
    }
    std::optional<std::string> bytes;
    try {
        d_->WithRoom([&] { bytes = BytesFromMime(event->mimeData()); });
    } catch (const std::bad_alloc&) {
        d_->Refused();
        event->ignore();
        return;
    }
    if (!bytes || bytes->empty()) {
        event->ignore();
        return;
    }
    try {
        // The offset dates from the last drag move, so it is clamped to the text as it is now.
        std::size_t at = d_->Clamp(dropAt ? *dropAt : OffsetAt(event->position().toPoint()));
        // A composition under way comes first, where it stands: the drop
        // goes after it when it was aimed at or beyond it.
        const std::size_t sizeBefore = Size();
        // With the caret at 10 and a composition that adds 3 bytes, a drop aimed at 12 goes to 15,
        // one at 10 goes to 13, and one at 4 stays at 4.
        const std::size_t composedAt = d_->caret;
        d_->CommitPreedit();
        if (at >= composedAt)
            at += Size() - sizeBefore;
        d_->document.Seal();
        const bool fromHere = event->source() == this || event->source() == viewport();
        if (fromHere && event->dropAction() == Qt::MoveAction && HasSelection()) {
            // A move is one step: the stretch from the text to where it goes
            // is written again in its new order.
            const std::size_t s = SelectionStart();
            const std::size_t e = SelectionEnd();
            // Set before anything can return or throw, so that mouseMoveEvent, waiting in exec(),
            // does not delete the dragged text.
            d_->movedByDrop = true;
            event->acceptProposedAction();
            // Dropped within itself or at either edge, the text would end up where it is.
            if (at >= s && at <= e)
                return;
            const std::string moved = BytesIn(s, e);
            if (at < s) {
                // In "abcdef" with "de" selected and dropped at 1, bytes 1 to 5 become "de" +
                // "bc", giving "adebcf". Replace leaves the caret after "bc", so it is put back to
                // 3, right after the moved text.
                d_->Replace(at, e, moved + BytesIn(at, s), EditHistory::Kind::Other);
                d_->Select(at + moved.size(), at + moved.size());
            } else {
                // The other way, "bc" dropped at 5 also gives "adebcf"; the moved text comes last
                // here, so the caret already stands after it.
                d_->Replace(s, at, BytesIn(e, at) + moved, EditHistory::Kind::Other);
            }
            return;
        }
        // The caret ends after what came in, nothing selected.
        d_->Replace(at, at, *bytes, EditHistory::Kind::Other);
        // Accepted only once the text is in: if Replace runs out of memory the drop is ignored,
        // and the source of a move has no reason to delete its copy.
        event->acceptProposedAction();
    } catch (const std::bad_alloc&) {
        d_->Refused();
        event->ignore();
    }
}

void TextView::timerEvent(QTimerEvent* event) {
    d_->Guard([&] {
        if (event->timerId() == d_->blink.timerId()) {
            d_->caretShown = !d_->caretShown;
            d_->UpdateCaret();
        } else if (event->timerId() == d_->autoScroll.timerId()) {
            const QRect inside = viewport()->rect();
            // One row a tick. mouseMoveEvent stops this timer when the pointer comes back inside,
            // so a pointer not above the view is taken to be below it.
            d_->ScrollRows(d_->mouse.y() < inside.top() ? -1 : 1);
            // Asked again after the scroll, since other text now lies under a pointer that has not
            // moved.
            d_->ExtendTo(OffsetAt(d_->mouse), d_->mouse.x());
        } else {
            QAbstractScrollArea::timerEvent(event);
        }
    });
}

} // namespace textview

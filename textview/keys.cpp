// Keys and input methods: what each key does, and text composed elsewhere.
#include "textview/viewstate.h"

#include "textview/characterkey.h"
#include "textview/codepage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <optional>

namespace textview {

namespace {

// Ctrl+Y redoes on every platform, also where Redo is bound to Ctrl+Shift+Z
// alone.
bool IsCtrlY(const QKeyEvent& event) {
    // The keypad flag is masked off and the rest compared exactly, so Ctrl+Shift+Y and Ctrl+Alt+Y
    // do not count.
    return event.key() == Qt::Key_Y &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Ctrl++ (or Ctrl+=), Ctrl+- and Ctrl+0: the text's size, not typing.
std::optional<int> ZoomStep(const QKeyEvent& event, int now) {
    // Shift is let through because many layouts need it to reach the plus sign. Alt or Meta held
    // with Ctrl makes it some other chord.
    if ((event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) != Qt::ControlModifier)
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // The result is the new step itself, not a change to it: with now at 2, plus gives 3,
        // minus gives 1 and Ctrl+0 gives 0. No limit is applied here.
        return now + 1;
    case Qt::Key_Minus:
        return now - 1;
    case Qt::Key_0:
        return 0;
    default:
        return std::nullopt;
    }
}

// A key that only changes what the next one means.
bool IsModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

// Whether the key's text is something to insert, as Qt's own text edits
// decide it.
bool IsInsertable(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Format characters, such as the zero-width joiner, fail isPrint(), so they are let in first,
    // whatever modifiers are held.
    if (c.category() == QChar::Other_Format)
        return true;
    // Only Ctrl and Ctrl+Shift are turned away. Ctrl+Alt passes, since AltGr may be reported that
    // way and types real characters.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    // A character beyond U+FFFF comes as two units, U+1F600 as D83D DE00, and neither half is
    // printable alone. The pair has to be recognised as a whole.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// A key of the character keys' range giving a character to insert, with
// no modifier but Shift, the keypad's or AltGr's.
bool IsPlainCharacter(const QKeyEvent& event) {
    constexpr Qt::KeyboardModifiers plain =
        Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;
    const int key = event.key();
    return key >= Qt::Key_Space && key < Qt::Key_Escape && !(event.modifiers() & ~plain) &&
           IsInsertable(&event);
}

} // namespace

bool TextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The keys the text area edits with are its own, whatever shortcuts
        // the window has.
        auto* key = static_cast<QKeyEvent*>(event);
        // Typing is asked first: each standard key asks the platform for
        // its whole list of bindings.
        if ((IsInsertable(key) && !IsMenuChord(*key)) || key == QKeySequence::Copy ||
            key == QKeySequence::Cut || key == QKeySequence::Paste || key == QKeySequence::Undo ||
            key == QKeySequence::Redo || IsCtrlY(*key) || key == QKeySequence::SelectAll ||
            ZoomStep(*key, 0)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::keyPressEvent(QKeyEvent* event) {
    if (const std::optional<int> zoom = ZoomStep(*event, d_->zoomSteps)) {
        Zoom(*zoom);
        event->accept();
        return;
    }
    if (MenuChordWouldType(*event)) {
        event->ignore();
        return;
    }
    if (ProducesCharacterCode(*event))
        emit CharacterKeyPressed();
    const auto typeText = [&] {
        const std::string bytes = ForeignToBytes(event->text());
        if (bytes.size() != 1 || HasSelection())
            d_->document.Seal();
        d_->Replace(d_->SelStart(), d_->SelEnd(), bytes, EditHistory::Kind::Typing,
                    bytes.empty() ? 0 : bytes.back());
    };
    try {
        // A key the input method let through ends its composition, before
        // the key moves the caret or edits; a modifier alone does not.
        if (!IsModifierKey(event->key()))
            d_->CommitPreedit();
        // A character typed without Ctrl, Alt or Meta is no binding of any
        // platform's: typed without asking them all.
        if (IsPlainCharacter(*event)) {
            typeText();
            event->accept();
            return;
        }
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        struct Binding {
            QKeySequence::StandardKey key;
            Motion move;
            bool extend;
        };
        static const Binding moves[] = {
            {QKeySequence::MoveToNextChar, Motion::Right, false},
            {QKeySequence::MoveToPreviousChar, Motion::Left, false},
            {QKeySequence::SelectNextChar, Motion::Right, true},
            {QKeySequence::SelectPreviousChar, Motion::Left, true},
            {QKeySequence::MoveToNextWord, Motion::WordRight, false},
            {QKeySequence::MoveToPreviousWord, Motion::WordLeft, false},
            {QKeySequence::SelectNextWord, Motion::WordRight, true},
            {QKeySequence::SelectPreviousWord, Motion::WordLeft, true},
            {QKeySequence::MoveToNextLine, Motion::Down, false},
            {QKeySequence::MoveToPreviousLine, Motion::Up, false},
            {QKeySequence::SelectNextLine, Motion::Down, true},
            {QKeySequence::SelectPreviousLine, Motion::Up, true},
            {QKeySequence::MoveToStartOfLine, Motion::RowStart, false},
            {QKeySequence::MoveToEndOfLine, Motion::RowEnd, false},
            {QKeySequence::SelectStartOfLine, Motion::RowStart, true},
            {QKeySequence::SelectEndOfLine, Motion::RowEnd, true},
            {QKeySequence::MoveToStartOfDocument, Motion::Start, false},
            {QKeySequence::MoveToEndOfDocument, Motion::End, false},
            {QKeySequence::SelectStartOfDocument, Motion::Start, true},
            {QKeySequence::SelectEndOfDocument, Motion::End, true},
        };
        for (const Binding& binding : moves) {
            if (event == binding.key) {
                d_->Move(binding.move, binding.extend);
                // Moved or not (Home at the start), the caret comes into view.
                d_->EnsureCaretVisible();
                if (binding.extend)
                    d_->ShareSelection();
                return;
            }
        }
        if (event == QKeySequence::MoveToNextPage || event == QKeySequence::SelectNextPage ||
            event == QKeySequence::MoveToPreviousPage ||
            event == QKeySequence::SelectPreviousPage) {
            const bool down =
                event == QKeySequence::MoveToNextPage || event == QKeySequence::SelectNextPage;
            // The view moves a page, or what is left of the text, and the
            // caret keeps its place on the screen; where the view cannot
            // move, the caret goes to the last (first) row.
            const int page = d_->FullRows();
            const bool extend = shift;
            d_->EnsureCaretVisible();
            Row row = d_->layout.RowAt(d_->caret);
            if (d_->wantedX < 0)
                d_->wantedX = d_->layout.XOf(row, d_->caret);
            const std::size_t oldTop = d_->top;
            d_->ScrollRows(down ? page : -page);
            Row from = d_->layout.RowAt(std::min(oldTop, d_->top));
            const std::size_t until = std::max(oldTop, d_->top);
            int scrolled = 0;
            while (from.start < until && d_->layout.Next(from))
                ++scrolled;
            // The first row sits a margin below the top of the text, so a
            // page from or to the very top takes the caret one row further,
            // as in the text fields this one stands in for.
            const bool acrossTheTop = (oldTop == 0) != (d_->top == 0);
            const int steps = scrolled > 0 ? scrolled + (acrossTheTop ? 1 : 0) : page + 1;
            for (int i = 0; i < steps && (down ? d_->layout.Next(row) : d_->layout.Previous(row));
                 ++i) {
            }
            const std::size_t to = d_->InRow(row, d_->wantedX);
            d_->Select(extend ? d_->anchor : to, to, true);
            if (extend)
                d_->ShareSelection();
            return;
        }
        if (event == QKeySequence::Copy) {
            copy();
        } else if (event == QKeySequence::Cut) {
            cut();
        } else if (event == QKeySequence::Paste) {
            d_->PasteThroughGate();
        } else if (event == QKeySequence::Undo) {
            undo();
        } else if (event == QKeySequence::Redo || IsCtrlY(*event)) {
            redo();
        } else if (event == QKeySequence::SelectAll) {
            // The key sets the primary selection; Edit > Select All does not.
            selectAll();
            d_->ShareSelection();
        } else if (event == QKeySequence::DeleteStartOfWord) {
            d_->document.Seal();
            if (HasSelection())
                ReplaceSelection({});
            else
                d_->Replace(d_->WordBefore(d_->caret), d_->caret, {}, EditHistory::Kind::Other);
        } else if (event == QKeySequence::DeleteEndOfWord) {
            d_->document.Seal();
            if (HasSelection())
                ReplaceSelection({});
            else
                d_->Replace(d_->caret, d_->WordAfter(d_->caret), {}, EditHistory::Kind::Other);
        } else if (event == QKeySequence::DeleteEndOfLine) {
            // From the selection's anchor (or the caret) to the end of the
            // caret's line; at the end of a line, nothing.
            d_->document.Seal();
            const std::size_t end = d_->buffer.LineEnd(d_->buffer.LineOf(d_->caret));
            d_->Replace(std::min(d_->anchor, end), std::max(d_->anchor, end), {},
                        EditHistory::Kind::Other);
        } else if (event->key() == Qt::Key_Backspace &&
                   !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
            if (HasSelection()) {
                d_->document.Seal();
                ReplaceSelection({});
            } else {
                d_->Replace(d_->Before(d_->caret), d_->caret, {}, EditHistory::Kind::Backspace);
            }
            d_->EnsureCaretVisible(); // also where there was nothing to take

        } else if (event == QKeySequence::Delete) {
            if (HasSelection()) {
                d_->document.Seal();
                ReplaceSelection({});
            } else {
                d_->Replace(d_->caret, d_->After(d_->caret), {}, EditHistory::Kind::Delete);
            }
            d_->EnsureCaretVisible();

        } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                   !(event->modifiers() &
                     (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            d_->document.Seal();
            d_->Replace(d_->SelStart(), d_->SelEnd(), "\r\n", EditHistory::Kind::Other);
        } else if (event->key() == Qt::Key_Tab &&
                   (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            // Tab moves the focus, as in the memo this area stands in for;
            // Ctrl+Tab types the tab there.
            if (HasSelection())
                d_->document.Seal();
            d_->Replace(d_->SelStart(), d_->SelEnd(), "\t", EditHistory::Kind::Typing, '\t');
        } else if (IsInsertable(event)) {
            typeText();
        } else {
            event->ignore();
            return;
        }
    } catch (const std::bad_alloc&) {
        d_->Refused();
    }
    event->accept();
}

void TextView::inputMethodEvent(QInputMethodEvent* event) {
    // The composition committed as it stands: by the input method, or by Qt
    // for a focus change, which then resets the input method (focusOutEvent).
    if (!d_->preedit.isEmpty() && event->preeditString().isEmpty() &&
        event->replacementLength() == 0 && event->commitString() == d_->preedit) {
        d_->committedWhole = d_->preedit;
        QTimer::singleShot(0, this, [this] { d_->committedWhole.clear(); });
    }
    try {
        // A composition that starts over a selection takes its place.
        if (d_->preedit.isEmpty() && !event->preeditString().isEmpty() && HasSelection()) {
            d_->document.Seal();
            ReplaceSelection({});
        }
        const QString commit = event->commitString();
        if (!commit.isEmpty() || event->replacementLength() > 0) {
            std::size_t from = d_->SelStart();
            std::size_t to = d_->SelEnd();
            if (event->replacementLength() > 0 && !HasSelection()) {
                const qint64 start = static_cast<qint64>(d_->caret) + event->replacementStart();
                from = static_cast<std::size_t>(std::max<qint64>(0, start));
                to = std::min(Size(), from + static_cast<std::size_t>(event->replacementLength()));
            }
            const std::string bytes = ForeignToBytes(commit);
            d_->document.Seal();
            d_->Replace(from, to, bytes, EditHistory::Kind::Other);
        }
    } catch (const std::bad_alloc&) {
        d_->Refused();
    }
    d_->preedit = event->preeditString();
    d_->preeditCursor = d_->preedit.size();
    d_->preeditFormats.clear();
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            d_->preeditCursor = attribute.length > 0
                                    ? std::clamp<int>(attribute.start, 0, int(d_->preedit.size()))
                                    : -1;
        else if (attribute.type == QInputMethodEvent::TextFormat)
            d_->preeditFormats.push_back(attribute);
    }
    d_->RestartBlink();
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

void TextView::Impl::CommitPreedit() {
    if (preedit.isEmpty())
        return;
    // Committed here, where it is shown, and not by QInputMethod::commit():
    // with ibus that sends the composition and then resets the input method,
    // which commits it again. The text first: where there is no room for it,
    // the composition stays as it was, here and in the input method.
    const QString composed = preedit;
    document.Seal();
    Replace(SelStart(), SelEnd(), ForeignToBytes(composed), EditHistory::Kind::Other);
    ClearPreedit();
    echo.Expect(composed);
    QGuiApplication::inputMethod()->reset();
    q->viewport()->update();
    q->updateMicroFocus();
}

void TextView::Impl::ForgetPreedit() {
    if (preedit.isEmpty())
        return;
    echo.Expect(preedit);
    ClearPreedit();
    QGuiApplication::inputMethod()->reset();
}

TextView::Impl::CompositionEcho::~CompositionEcho() {
    Stop();
}

void TextView::Impl::CompositionEcho::Expect(const QString& composed) {
    // The reset's answer comes within a round trip to the daemon.
    constexpr int PatienceMs = 3000;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        expected_ = composed;
        patience_.start(PatienceMs, this);
        application->installEventFilter(this);
    }
}

void TextView::Impl::CompositionEcho::Stop() {
    patience_.stop();
    if (expected_.isEmpty())
        return;
    expected_.clear();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void TextView::Impl::CompositionEcho::timerEvent(QTimerEvent* event) {
    if (event->timerId() == patience_.timerId())
        Stop();
    else
        QObject::timerEvent(event);
}

bool TextView::Impl::CompositionEcho::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::InputMethod || expected_.isEmpty())
        return QObject::eventFilter(watched, event);
    // The composition cleared comes first (an event of nothing, which goes
    // on to the view), then the composition committed again.
    const auto* method = static_cast<const QInputMethodEvent*>(event);
    const bool none = method->preeditString().isEmpty() && method->replacementLength() == 0;
    if (none && method->commitString().isEmpty())
        return false;
    const bool again = none && method->commitString() == expected_;
    Stop();
    return again;
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Asked by Qt from anywhere, even amid an edit of ours: rows that cannot
    // be laid out give no answer, never an exception into Qt.
    try {
        return InputMethodAnswer(query);
    } catch (const std::bad_alloc&) {
        os::GiveBack();
        return {};
    }
}

QVariant TextView::InputMethodAnswer(Qt::InputMethodQuery query) const {
    const Row row = d_->layout.RowAt(d_->caret);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return QRectF(CaretRect().translated(viewport()->pos()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(d_->caret - row.start);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp(d_->anchor, row.start, row.end) - row.start);
    case Qt::ImSurroundingText:
        return UnicodeIn(row.start, row.end);
    case Qt::ImCurrentSelection:
        return d_->SelEnd() - d_->SelStart() < (1u << 20)
                   ? UnicodeIn(SelectionStart(), SelectionEnd())
                   : QString();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace textview

#include "textview/textview.h"

#include "os/room.h"
#include "textmodel/edithistory.h"
#include "textmodel/textbuffer.h"
#include "textview/characterkey.h"
#include "textview/clipboardformats.h"
#include "textview/codepage.h"
#include "textview/rowlayout.h"

#include <QApplication>
#include <QBasicTimer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRawFont>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace textview {

using textmodel::Block;
using textmodel::Edit;
using textmodel::EditHistory;
using textmodel::TextBuffer;

namespace {

constexpr int Margin = 4;
constexpr int Fixed = 64; // advances are in 1/64 pixel
// Word moves look this far at most, so a word of millions of digits (a
// message) costs no more than a page of prose.
constexpr std::size_t WordScanLimit = RowLayout::ChunkBytes;

// The spaces and the punctuation that end a word for the word keys.
bool IsSpaceByte(unsigned char b) {
    return b == ' ' || b == '\t' || b == 0x0B || b == 0x0C || b == 0xA0;
}

bool IsPunctuationByte(unsigned char b) {
    static constexpr std::string_view marks = ".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\";
    return marks.find(static_cast<char>(b)) != std::string_view::npos;
}

enum class Look : std::uint8_t { Glyph, Fallback, Blank, LoneCr, LoneLf, Control };

// Ctrl+Y redoes on every platform, also where Redo is bound to Ctrl+Shift+Z
// alone.
bool IsCtrlY(const QKeyEvent& event) {
    return event.key() == Qt::Key_Y &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Whether the key's text is something to insert, as Qt's own text edits
// decide it.
bool IsInsertable(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// The X primary selection: the selected text, made only when another
// program asks for it.
class SelectionMime : public QMimeData {
public:
    SelectionMime(const TextView* view, std::size_t from, std::size_t to)
        : view_(view), from_(from), to_(to) {}
    QStringList formats() const override {
        return {QStringLiteral("text/plain"), QString::fromLatin1(BytesMimeType)};
    }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

    // The text is about to change: what was selected stays what others get.
    void Keep() {
        if (kept_ || !view_)
            return;
        try {
            kept_ = view_->BytesIn(from_, to_);
        } catch (const std::bad_alloc&) {
            view_ = nullptr; // no room for a copy: others get nothing
        }
    }

protected:
    // Asked by Qt for another program: no room for the copy means nothing
    // is given, never an exception into the event loop.
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        if (!kept_ && !view_)
            return {};
        try {
            const std::string bytes = kept_ ? *kept_ : view_->BytesIn(from_, to_);
            if (format == QString::fromLatin1(BytesMimeType))
                return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
            if (format == QStringLiteral("text/plain")) {
                os::MakeSureOfRoom(5 * bytes.size());
                const QString text = BytesToForeign(bytes);
                if (type.id() == QMetaType::QByteArray)
                    return text.toUtf8();
                return text;
            }
        } catch (const std::bad_alloc&) {
            os::GiveBack();
        }
        return {};
    }

private:
    QPointer<const TextView> view_;
    std::size_t from_;
    std::size_t to_;
    std::optional<std::string> kept_;
};

} // namespace

struct TextView::Impl {
    explicit Impl(TextView* view) : q(view), layout(buffer) {}

    TextView* q;
    TextBuffer buffer;
    RowLayout layout;
    EditHistory history;

    std::size_t anchor = 0;
    std::size_t caret = 0;
    std::int32_t wantedX = -1; // kept while moving up and down
    std::size_t top = 0;       // where the first row shown starts

    QRawFont raw;
    std::array<quint32, 256> glyphs{};
    std::array<Look, 256> looks{};
    int lineHeight = 14;
    qreal ascent = 11;

    QBasicTimer blink;
    bool caretShown = true;
    QBasicTimer autoScroll;
    QPoint mouse;

    bool selecting = false;
    bool dragCandidate = false;
    bool words = false; // a double click selects by words while dragging
    std::size_t wordStart = 0;
    std::size_t wordEnd = 0;
    QPoint pressPoint;
    bool movedByDrop = false;
    std::optional<std::size_t> dropAt;
    QString preedit;
    int wheelRest = 0;
    QElapsedTimer sinceDoubleClick; // a third click soon after selects the line
    QPoint doubleClickPoint;

    qint64 scale = 1; // bytes per step of the scroll bar
    bool settingBar = false;

    // Metrics and geometry.
    void UpdateMetrics();
    std::int32_t LayoutWidth() const {
        return std::max(1, q->viewport()->width() - 2 * Margin) * Fixed;
    }
    int FullRows() const {
        return std::max(1, (q->viewport()->height() - 2 * Margin) / lineHeight);
    }
    std::optional<int> RowY(std::size_t offset);
    Row RowIndexed(int index);

    // Every entry from Qt runs through here: running out of memory there
    // gives back what the work took and tells the user once; a paint that
    // cannot be made is skipped, and said so after it.
    template <class Work> void Guard(Work&& work, bool painting = false) {
        try {
            work();
        } catch (const std::bad_alloc&) {
            painting ? RefusedWhilePainting() : Refused();
        } catch (const std::length_error&) {
            painting ? RefusedWhilePainting() : Refused();
        }
    }
    void Refused() {
        os::GiveBack();
        emit q->RanOutOfMemory();
    }
    // Said once, after the paint, until a paint works again.
    void RefusedWhilePainting() {
        os::GiveBack();
        if (paintRefused)
            return;
        paintRefused = true;
        QMetaObject::invokeMethod(
            q, [this] { emit q->RanOutOfMemory(); }, Qt::QueuedConnection);
    }
    bool paintRefused = false;

    // Scrolling.
    void StepBar(int action);
    std::size_t MaxTop();
    void UpdateScrollBar();
    void SetTop(std::size_t offset);
    void ScrollRows(int rows);
    void EnsureCaretVisible();

    // Positions.
    std::size_t Clamp(std::size_t offset) const {
        offset = std::min(offset, buffer.Size());
        return buffer.InsideBreak(offset) ? offset - 1 : offset;
    }
    std::size_t Before(std::size_t offset) const {
        if (offset == 0)
            return 0;
        return buffer.InsideBreak(offset - 1) ? offset - 2 : offset - 1;
    }
    std::size_t After(std::size_t offset) const {
        if (offset >= buffer.Size())
            return buffer.Size();
        return buffer.InsideBreak(offset + 1) ? offset + 2 : offset + 1;
    }
    // Back over the word (and the spaces after it) before `from`, and on
    // over the word at `from`, within the line.
    std::size_t BackOverWord(std::size_t from, std::size_t lineStart) const;
    std::size_t OverWord(std::size_t from, std::size_t lineEnd) const;
    std::size_t WordBefore(std::size_t offset) const;
    std::size_t WordAfter(std::size_t offset) const;
    // The start and the end of the word at a place, as a double click takes
    // it; nothing where there is no word to go to.
    std::optional<std::size_t> StartOfWord(std::size_t offset) const;
    std::optional<std::size_t> EndOfWord(std::size_t offset) const;
    std::pair<std::size_t, std::size_t> WordUnder(std::size_t offset) const;
    // A drag on from a double click: the word the mouse is over joins the
    // selection up to its nearer edge; between words the selection stays.
    void ExtendByWords(std::size_t at, int mouseX);
    std::size_t InRow(const Row& row, std::int32_t x) const;
    std::size_t RowEndCaret(const Row& row) const {
        return row.lastOfLine || row.end == row.start ? row.end : row.end - 1;
    }
    std::size_t SelStart() const { return std::min(anchor, caret); }
    std::size_t SelEnd() const { return std::max(anchor, caret); }

    // Changes.
    void Select(std::size_t newAnchor, std::size_t newCaret, bool keepX = false);
    void Move(QTextCursor::MoveOperation operation, bool extend);
    void Replace(std::size_t from, std::size_t to, std::string_view bytes, EditHistory::Kind kind,
                 char typed = 0);
    void AfterChange(std::size_t position, std::size_t removed, std::size_t added, bool user);
    void Swap(Edit& edit);
    void ShareSelection();
    // Before any change of the text: the primary selection keeps its bytes.
    void KeepSharedSelection() {
        if (shared)
            shared->Keep();
        shared = nullptr;
    }
    QPointer<SelectionMime> shared;
    // A stretch where it is stored.
    std::array<std::string_view, 2> PiecesOf(std::size_t from, std::size_t to) const {
        std::array<std::string_view, 2> pieces;
        std::size_t n = 0;
        buffer.Read(from, to, [&](std::string_view piece) { pieces[n++] = piece; });
        return pieces;
    }
    // A copy of a stretch, in a block of its own (new memory: asked for).
    Block CopyOf(std::size_t from, std::size_t to) const;
    // Runs a growth; when the machine cannot give what it needs, the oldest
    // steps of the history go and it is tried again, until there are none
    // (then std::bad_alloc goes on, with what was taken given back).
    template <class Grow> void WithRoom(Grow&& grow) {
        for (;;) {
            try {
                grow();
                return;
            } catch (const std::bad_alloc&) {
                const std::size_t held = history.Bytes();
                bool dropped = false;
                while (history.Bytes() > held / 2 && history.DropOldest())
                    dropped = true;
                os::GiveBack();
                if (!dropped)
                    throw;
            }
        }
    }
    void RestartBlink();
    void UpdateCaret();

    // Painting.
    void PaintRow(QPainter& painter, const Row& row, int y, const QColor& color) const;
    void PaintMark(QPainter& painter, Look look, qreal x, int y, qreal width,
                   const QColor& color) const;
};

// ---------------------------------------------------------------- metrics

void TextView::Impl::UpdateMetrics() {
    const QFont font = q->font();
    const QFontMetricsF metrics(font);
    raw = QRawFont::fromFont(font);
    lineHeight = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent = metrics.ascent();
    const qreal markWidth = std::max<qreal>(5, metrics.horizontalAdvance(QChar(u'0')));
    ByteAdvances advances;
    advances.tabStop = 80 * Fixed;
    for (int b = 0; b < 256; ++b) {
        const auto index = static_cast<std::size_t>(b);
        const char16_t c = ByteToUnicode(static_cast<std::uint8_t>(b));
        qreal width = markWidth;
        Look look = Look::Control;
        if (b == '\r') {
            look = Look::LoneCr;
        } else if (b == '\n') {
            look = Look::LoneLf;
        } else if (b == '\t') {
            look = Look::Blank;
            width = 0;
        } else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
            const QString s(QChar{c});
            const QList<quint32> found =
                raw.isValid() ? raw.glyphIndexesForString(s) : QList<quint32>();
            if (found.size() == 1 && found[0] != 0) {
                look = c == u' ' ? Look::Blank : Look::Glyph;
                glyphs[index] = found[0];
                width = raw.advancesForGlyphIndexes(found).value(0).x();
            } else {
                look = Look::Fallback;
                width = metrics.horizontalAdvance(s);
            }
        }
        looks[index] = look;
        advances.width[index] = static_cast<std::int32_t>(std::lround(width * Fixed));
        if (look == Look::Glyph || look == Look::Fallback)
            advances.overhang[index] = static_cast<std::int32_t>(
                std::lround(std::max<qreal>(0, -metrics.rightBearing(QChar{c})) * Fixed));
    }
    // Kerning as Qt's text layout applies it, for the pairs of characters
    // the font draws; asked for only when a pair is first met.
    advances.kerning = [kerned = font, looks = looks](unsigned char first,
                                                      unsigned char second) -> std::int32_t {
        const auto drawn = [&](unsigned char b) {
            return looks[b] == Look::Glyph || looks[b] == Look::Fallback || b == ' ';
        };
        if (!kerned.kerning() || !drawn(first) || !drawn(second))
            return 0;
        const QFontMetricsF metrics(kerned);
        const QChar a(ByteToUnicode(first));
        const QChar b(ByteToUnicode(second));
        const qreal pair = metrics.horizontalAdvance(QString(a) + b);
        const qreal k = pair - metrics.horizontalAdvance(a) - metrics.horizontalAdvance(b);
        return static_cast<std::int32_t>(std::lround(k * Fixed));
    };
    layout.SetMetrics(advances, LayoutWidth());
}

// The row `index` rows below the first row shown (above it when negative).
Row TextView::Impl::RowIndexed(int index) {
    Row row = layout.RowAt(top);
    for (; index > 0 && layout.Next(row); --index) {
    }
    for (; index < 0 && layout.Previous(row); ++index) {
    }
    return row;
}

// The top of the row holding `offset`, when it is on screen.
std::optional<int> TextView::Impl::RowY(std::size_t offset) {
    Row row = layout.RowAt(top);
    const int height = q->viewport()->height();
    for (int y = Margin; y < height; y += lineHeight) {
        if (offset >= row.start && (offset < row.end || (row.lastOfLine && offset <= row.end)))
            return y;
        if (!layout.Next(row))
            break;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- scrolling

std::size_t TextView::Impl::MaxTop() {
    Row row = layout.RowAt(buffer.Size());
    for (int i = 1; i < FullRows() && layout.Previous(row); ++i) {
    }
    return row.start;
}

void TextView::Impl::UpdateScrollBar() {
    const std::size_t maxTop = MaxTop();
    if (top > maxTop)
        top = maxTop;
    scale = std::max<qint64>(1, static_cast<qint64>(buffer.Size() / INT_MAX) + 1);
    Row row = layout.RowAt(top);
    std::size_t shown = 0;
    for (int i = 0; i < FullRows(); ++i) {
        shown += row.end - row.start + 2;
        if (!layout.Next(row))
            break;
    }
    QScrollBar* bar = q->verticalScrollBar();
    settingBar = true;
    bar->setRange(0, static_cast<int>(static_cast<qint64>(maxTop) / scale));
    bar->setPageStep(std::max(1, static_cast<int>(static_cast<qint64>(shown) / scale)));
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(static_cast<qint64>(top) / scale));
    settingBar = false;
}

void TextView::Impl::SetTop(std::size_t offset) {
    const std::size_t start = layout.RowAt(std::min(offset, MaxTop())).start;
    if (start != top) {
        top = start;
        q->viewport()->update();
    }
    UpdateScrollBar();
    q->updateMicroFocus();
}

void TextView::Impl::ScrollRows(int rows) {
    SetTop(RowIndexed(rows).start);
}

void TextView::Impl::EnsureCaretVisible() {
    const Row caretRow = layout.RowAt(caret);
    if (caretRow.start < top) {
        SetTop(caretRow.start);
        return;
    }
    const Row bottom = RowIndexed(FullRows() - 1);
    if (caretRow.start > bottom.start) {
        Row row = caretRow;
        for (int i = 1; i < FullRows() && layout.Previous(row); ++i) {
        }
        SetTop(row.start);
    }
}

// ---------------------------------------------------------------- positions

// Words within a line, as desktop text fields have them: a run of
// punctuation is a word of its own, spaces are between words.
std::size_t TextView::Impl::BackOverWord(std::size_t from, std::size_t lineStart) const {
    const std::size_t limit = std::max(lineStart, from > WordScanLimit ? from - WordScanLimit : 0);
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(buffer.At(i)); };
    std::size_t i = from;
    while (i > limit && IsSpaceByte(at(i - 1)))
        --i;
    if (i > limit && IsPunctuationByte(at(i - 1))) {
        while (i > limit && IsPunctuationByte(at(i - 1)))
            --i;
    } else {
        while (i > limit && !IsSpaceByte(at(i - 1)) && !IsPunctuationByte(at(i - 1)))
            --i;
    }
    return i;
}

std::size_t TextView::Impl::OverWord(std::size_t from, std::size_t lineEnd) const {
    const std::size_t limit = std::min(lineEnd, from + WordScanLimit);
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(buffer.At(i)); };
    std::size_t i = from;
    if (IsPunctuationByte(at(i))) {
        while (i < limit && IsPunctuationByte(at(i)))
            ++i;
    } else {
        while (i < limit && !IsSpaceByte(at(i)) && !IsPunctuationByte(at(i)))
            ++i;
    }
    return i;
}

// Ctrl+Left and Ctrl+Right: the spaces after a word go with it, and a
// line's start and end are stops of their own.
std::size_t TextView::Impl::WordBefore(std::size_t offset) const {
    offset = Clamp(offset);
    const std::size_t start = buffer.LineStart(buffer.LineOf(offset));
    if (offset == start)
        return offset == 0 ? 0 : buffer.LineEnd(buffer.LineOf(offset) - 1);
    return BackOverWord(offset, start);
}

std::size_t TextView::Impl::WordAfter(std::size_t offset) const {
    offset = Clamp(offset);
    const std::size_t line = buffer.LineOf(offset);
    const std::size_t end = buffer.LineEnd(line);
    if (offset >= end)
        return line + 1 < buffer.LineCount() ? buffer.LineStart(line + 1) : buffer.Size();
    const std::size_t limit = std::min(end, offset + WordScanLimit);
    std::size_t i = OverWord(offset, end);
    while (i < limit && IsSpaceByte(static_cast<unsigned char>(buffer.At(i))))
        ++i;
    return i;
}

// A double click takes a run of letters, or of punctuation, with the spaces
// before it counting as its own; past a line's end, the last word.
std::optional<std::size_t> TextView::Impl::StartOfWord(std::size_t offset) const {
    offset = Clamp(offset);
    const std::size_t start = buffer.LineStart(buffer.LineOf(offset));
    const std::size_t end = buffer.LineEnd(buffer.LineOf(offset));
    if (offset == start)
        return offset;
    const auto last = static_cast<unsigned char>(buffer.At(offset - 1));
    if (offset == end && (IsSpaceByte(last) || IsPunctuationByte(last)))
        return std::nullopt;
    return BackOverWord(offset < end ? offset + 1 : offset, start);
}

std::optional<std::size_t> TextView::Impl::EndOfWord(std::size_t offset) const {
    offset = Clamp(offset);
    const std::size_t end = buffer.LineEnd(buffer.LineOf(offset));
    if (offset >= end)
        return std::nullopt;
    return OverWord(offset, end);
}

std::pair<std::size_t, std::size_t> TextView::Impl::WordUnder(std::size_t offset) const {
    const std::size_t start = StartOfWord(offset).value_or(Clamp(offset));
    return {start, EndOfWord(start).value_or(start)};
}

void TextView::Impl::ExtendByWords(std::size_t at, int mouseX) {
    if (at >= wordStart && at <= wordEnd) {
        Select(wordStart, wordEnd);
        return;
    }
    const std::optional<std::size_t> start = StartOfWord(at);
    if (!start)
        return;
    const Row row = layout.RowAt(*start);
    const std::optional<std::size_t> end = EndOfWord(*start);
    if (!end || *end == *start || layout.RowAt(*end).start != row.start)
        return;
    const std::int32_t x = (mouseX - Margin) * Fixed;
    const std::int32_t startX = layout.XOf(row, *start);
    const std::int32_t endX = layout.XOf(row, *end);
    if (x < startX || x > endX)
        return;
    const std::size_t keep = at < wordEnd ? wordEnd : wordStart;
    Select(keep, x - startX < endX - x ? *start : *end);
}

std::size_t TextView::Impl::InRow(const Row& row, std::int32_t x) const {
    const std::size_t offset = layout.OffsetAtX(row, x);
    return offset == row.end ? RowEndCaret(row) : offset;
}

// ---------------------------------------------------------------- changes

void TextView::Impl::Select(std::size_t newAnchor, std::size_t newCaret, bool keepX) {
    newAnchor = Clamp(newAnchor);
    newCaret = Clamp(newCaret);
    if (!keepX)
        wantedX = -1;
    if (newAnchor == anchor && newCaret == caret)
        return;
    const bool hadSelection = anchor != caret;
    const QRect before = q->CaretRect();
    anchor = newAnchor;
    caret = newCaret;
    EnsureCaretVisible();
    RestartBlink();
    if (hadSelection || anchor != caret) {
        q->viewport()->update();
    } else {
        // The caret leaves its old place as well as showing at the new one.
        q->viewport()->update(before.adjusted(-2, 0, 2, 0));
        UpdateCaret();
    }
    q->updateMicroFocus();
    emit q->SelectionMoved();
}

void TextView::Impl::Move(QTextCursor::MoveOperation operation, bool extend) {
    std::size_t to = caret;
    bool keepX = false;
    const bool collapse = !extend && anchor != caret;
    switch (operation) {
    case QTextCursor::Start:
        to = 0;
        break;
    case QTextCursor::End:
        to = buffer.Size();
        break;
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
        to = collapse ? SelStart() : Before(caret);
        break;
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
        to = collapse ? SelEnd() : After(caret);
        break;
    case QTextCursor::WordLeft:
    case QTextCursor::PreviousWord:
    case QTextCursor::StartOfWord:
        to = WordBefore(caret);
        break;
    case QTextCursor::WordRight:
    case QTextCursor::NextWord:
    case QTextCursor::EndOfWord:
        to = WordAfter(caret);
        break;
    case QTextCursor::StartOfLine:
        to = layout.RowAt(caret).start;
        break;
    case QTextCursor::EndOfLine: {
        // The row's end, where the next row begins, unless the row was
        // broken at a space: then before that space.
        const Row row = layout.RowAt(caret);
        to = row.end;
        if (!row.lastOfLine && row.end > row.start &&
            IsSpaceByte(static_cast<unsigned char>(buffer.At(row.end - 1))))
            --to;
        break;
    }
    case QTextCursor::StartOfBlock:
        to = buffer.LineStart(buffer.LineOf(caret));
        break;
    case QTextCursor::EndOfBlock:
        to = buffer.LineEnd(buffer.LineOf(caret));
        break;
    case QTextCursor::Up:
    case QTextCursor::Down: {
        Row row = layout.RowAt(caret);
        if (wantedX < 0)
            wantedX = layout.XOf(row, caret);
        keepX = true;
        if (operation == QTextCursor::Up ? layout.Previous(row) : layout.Next(row))
            to = InRow(row, wantedX);
        else if (extend) // selecting on past the first or last row takes the rest
            to = operation == QTextCursor::Up ? 0 : buffer.Size();
        break;
    }
    default:
        return;
    }
    Select(extend ? anchor : to, to, keepX);
}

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
        Edit edit{from, CopyOf(from, to), bytes.size()};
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
        const std::string_view now = buffer.Contiguous();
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
    UpdateScrollBar();
    EnsureCaretVisible();
    RestartBlink();
    q->viewport()->update();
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

void TextView::Impl::RestartBlink() {
    caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (q->hasFocus() && flash > 0)
        blink.start(flash / 2, q);
    else
        blink.stop();
}

void TextView::Impl::UpdateCaret() {
    q->viewport()->update(q->CaretRect().adjusted(-2, 0, 2, 0));
}

// ---------------------------------------------------------------- painting

void TextView::Impl::PaintMark(QPainter& painter, Look look, qreal x, int y, qreal width,
                               const QColor& color) const {
    QColor faint = color;
    faint.setAlphaF(0.6f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(faint, 1.0));
    const qreal left = x + 1.5;
    const qreal right = x + width - 1.5;
    const qreal middle = x + width / 2;
    const qreal high = y + lineHeight * 0.25;
    const qreal low = y + lineHeight * 0.75;
    const qreal head = std::max<qreal>(2, width / 3);
    if (look == Look::LoneLf) {
        // An arrow down: the line moves on, the row does not.
        painter.drawLine(QPointF(middle, high), QPointF(middle, low));
        painter.drawLine(QPointF(middle - head, low - head), QPointF(middle, low));
        painter.drawLine(QPointF(middle + head, low - head), QPointF(middle, low));
    } else if (look == Look::LoneCr) {
        // An arrow back to the left edge.
        painter.drawLine(QPointF(right, high), QPointF(right, low));
        painter.drawLine(QPointF(right, low), QPointF(left, low));
        painter.drawLine(QPointF(left + head, low - head), QPointF(left, low));
        painter.drawLine(QPointF(left + head, low + head), QPointF(left, low));
    } else {
        painter.drawRect(QRectF(left, high, std::max<qreal>(1, right - left), low - high));
    }
    painter.restore();
}

void TextView::Impl::PaintRow(QPainter& painter, const Row& row, int y, const QColor& color) const {
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(static_cast<qsizetype>(row.end - row.start));
    positions.reserve(static_cast<qsizetype>(row.end - row.start));
    painter.setPen(color);
    const qreal baseline = y + ascent;
    std::int32_t x = 0;
    for (std::size_t i = row.start; i < row.end; ++i) {
        const auto b = static_cast<unsigned char>(buffer.At(i));
        const std::int32_t a = layout.AdvanceAt(i, x);
        const qreal left = Margin + qreal(x) / Fixed;
        switch (looks[b]) {
        case Look::Glyph:
            indexes.push_back(glyphs[b]);
            positions.push_back(QPointF(left, baseline));
            break;
        case Look::Fallback:
            painter.drawText(QPointF(left, baseline), QString(QChar(ByteToUnicode(b))));
            break;
        case Look::Blank:
            break;
        default:
            PaintMark(painter, looks[b], left, y, qreal(a) / Fixed, color);
            break;
        }
        x += a;
    }
    if (!indexes.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
}

// ---------------------------------------------------------------- the view

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent), d_(std::make_unique<Impl>(this)) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    d_->UpdateMetrics();
    d_->buffer.Assign({});
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!d_->settingBar)
            d_->Guard([&] { d_->SetTop(static_cast<std::size_t>(value * d_->scale)); });
    });
    connect(bar, &QScrollBar::actionTriggered, this,
            [this](int action) { d_->Guard([&] { d_->StepBar(action); }); });
    d_->UpdateScrollBar();
}

void TextView::Impl::StepBar(int action) {
    // Steps go by rows, not by the bytes the bar counts in.
    int rows = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        rows = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        rows = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        rows = FullRows() - 1;
        break;
    case QAbstractSlider::SliderPageStepSub:
        rows = -(FullRows() - 1);
        break;
    default:
        return;
    }
    ScrollRows(rows == 0 ? (action == QAbstractSlider::SliderPageStepAdd ? 1 : -1) : rows);
    settingBar = true;
    q->verticalScrollBar()->setSliderPosition(static_cast<int>(static_cast<qint64>(top) / scale));
    settingBar = false;
}

TextView::~TextView() = default;

std::string TextView::Bytes() const {
    return d_->buffer.Copy(0, d_->buffer.Size());
}

std::array<std::string_view, 2> TextView::Pieces() const {
    return d_->buffer.Pieces();
}

std::string_view TextView::Contiguous() {
    return d_->buffer.Contiguous();
}

std::size_t TextView::Size() const {
    return d_->buffer.Size();
}

std::string TextView::BytesIn(std::size_t from, std::size_t to) const {
    return d_->buffer.Copy(from, to);
}

void TextView::SetBytes(std::string_view bytes, bool undoable) {
    bytes = bytes.substr(0, bytes.find('\0'));
    Block block;
    d_->WithRoom(
        [&] { block = textmodel::BlockOf(bytes, std::max<std::size_t>(4096, bytes.size() / 16)); });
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
            d_->history.Record(Edit{0, std::move(old), newSize, std::move(remake)},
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
    d_->preedit.clear();
    d_->AfterChange(0, oldSize, newSize, false);
}

std::size_t TextView::Caret() const {
    return d_->caret;
}

std::size_t TextView::Anchor() const {
    return d_->anchor;
}

std::size_t TextView::SelectionStart() const {
    return d_->SelStart();
}

std::size_t TextView::SelectionEnd() const {
    return d_->SelEnd();
}

bool TextView::HasSelection() const {
    return d_->anchor != d_->caret;
}

std::string TextView::SelectedBytes() const {
    return d_->buffer.Copy(d_->SelStart(), d_->SelEnd());
}

void TextView::SetSelection(std::size_t anchor, std::size_t caret) {
    d_->Select(anchor, caret);
}

void TextView::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
    d_->Move(operation, mode == QTextCursor::KeepAnchor);
}

void TextView::ReplaceSelection(std::string_view bytes) {
    d_->history.Seal();
    d_->Replace(d_->SelStart(), d_->SelEnd(), bytes, EditHistory::Kind::Other);
}

void TextView::cut() {
    if (!HasSelection())
        return;
    copy();
    ReplaceSelection({});
}

void TextView::copy() {
    if (HasSelection())
        QGuiApplication::clipboard()->setMimeData(
            MimeForBytes(d_->PiecesOf(SelectionStart(), SelectionEnd())));
}

void TextView::paste() {
    const std::optional<std::string> bytes =
        BytesFromMime(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    if (!bytes || bytes->empty())
        return;
    ReplaceSelection(*bytes);
}

void TextView::selectAll() {
    d_->Select(0, d_->buffer.Size());
}

void TextView::undo() {
    if (d_->history.CanUndo())
        d_->WithRoom([&] { d_->history.Undo([&](Edit& edit) { d_->Swap(edit); }); });
}

void TextView::redo() {
    if (d_->history.CanRedo())
        d_->WithRoom([&] { d_->history.Redo([&](Edit& edit) { d_->Swap(edit); }); });
}

bool TextView::IsUndoAvailable() const {
    return d_->history.CanUndo();
}

bool TextView::IsRedoAvailable() const {
    return d_->history.CanRedo();
}

QRect TextView::CaretRect() const {
    const std::optional<int> y = d_->RowY(d_->caret);
    if (!y)
        return QRect(Margin, -d_->lineHeight * 2, 1, d_->lineHeight);
    const Row row = d_->layout.RowAt(d_->caret);
    int x = Margin + d_->layout.XOf(row, d_->caret) / Fixed;
    if (!d_->preedit.isEmpty())
        x += static_cast<int>(QFontMetricsF(font()).horizontalAdvance(d_->preedit));
    return QRect(x, *y, 1, d_->lineHeight);
}

QRect TextView::CharacterRect(std::size_t offset) const {
    offset = std::min(offset, Size());
    const std::optional<int> y = d_->RowY(offset);
    if (!y)
        return {};
    const Row row = d_->layout.RowAt(offset);
    const std::int32_t x = d_->layout.XOf(row, offset);
    const std::int32_t width = offset < row.end ? d_->layout.AdvanceAt(offset, x) : Fixed;
    return QRect(Margin + x / Fixed, *y, std::max(1, width / Fixed), d_->lineHeight);
}

std::size_t TextView::OffsetAt(QPoint point) const {
    const int y = point.y() - Margin;
    int index = y >= 0 ? y / d_->lineHeight : -1 - (-y - 1) / d_->lineHeight;
    // Beyond the last row is the end of the text, before the first its start.
    Row row = d_->layout.RowAt(d_->top);
    for (; index > 0; --index)
        if (!d_->layout.Next(row))
            return Size();
    for (; index < 0; ++index)
        if (!d_->layout.Previous(row))
            return 0;
    return d_->InRow(row, (point.x() - Margin) * Fixed);
}

std::pair<std::size_t, std::size_t> TextView::RowAround(std::size_t offset) const {
    const Row row = d_->layout.RowAt(std::min(offset, Size()));
    return {row.start, row.end};
}

QMimeData* TextView::CreateMimeData(std::size_t from, std::size_t to) const {
    return MimeForBytes(d_->PiecesOf(from, to));
}

// ---------------------------------------------------------------- events

bool TextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The keys the text area edits with are its own, whatever shortcuts
        // the window has.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste ||
            key == QKeySequence::Undo || key == QKeySequence::Redo || IsCtrlY(*key) ||
            key == QKeySequence::SelectAll || (IsInsertable(key) && !IsMenuChord(*key))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::paintEvent(QPaintEvent* event) {
    d_->Guard(
        [&] {
            QPainter painter(viewport());
            const QRect area = event->rect();
            const QPalette& pal = palette();
            const std::size_t selStart = d_->SelStart();
            const std::size_t selEnd = d_->SelEnd();
            const int height = viewport()->height();
            Row row = d_->layout.RowAt(d_->top);
            for (int y = Margin; y < height; y += d_->lineHeight) {
                if (y + d_->lineHeight > area.top() && y <= area.bottom()) {
                    const bool selected = selStart < selEnd && selStart <= row.end &&
                                          selEnd > row.start &&
                                          !(selStart == row.end && !row.lastOfLine);
                    QRectF band;
                    if (selected) {
                        const std::int32_t from =
                            d_->layout.XOf(row, std::max(selStart, row.start));
                        std::int32_t to = d_->layout.XOf(row, std::min(selEnd, row.end));
                        if (selEnd > row.end)
                            to += d_->layout.Advances().width[' '];
                        band = QRectF(Margin + qreal(from) / Fixed, y, qreal(to - from) / Fixed,
                                      d_->lineHeight);
                        painter.fillRect(
                            band, pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                            QPalette::Highlight));
                    }
                    d_->PaintRow(painter, row, y, pal.color(QPalette::Text));
                    if (selected) {
                        painter.save();
                        painter.setClipRect(band, Qt::IntersectClip);
                        d_->PaintRow(painter, row, y, pal.color(QPalette::HighlightedText));
                        painter.restore();
                    }
                }
                if (!d_->layout.Next(row))
                    break;
            }

            const auto caretAt = [&](std::size_t offset) -> std::optional<QPointF> {
                const std::optional<int> y = d_->RowY(offset);
                if (!y)
                    return std::nullopt;
                const Row at = d_->layout.RowAt(offset);
                return QPointF(Margin + qreal(d_->layout.XOf(at, offset)) / Fixed, *y);
            };
            if (!d_->preedit.isEmpty() && hasFocus()) {
                if (const auto at = caretAt(d_->caret)) {
                    const QFontMetricsF metrics(font());
                    const QRectF box(
                        *at, QSizeF(metrics.horizontalAdvance(d_->preedit), d_->lineHeight));
                    painter.fillRect(box, pal.base());
                    painter.setPen(pal.color(QPalette::Text));
                    painter.drawText(QPointF(at->x(), at->y() + d_->ascent), d_->preedit);
                    painter.drawLine(QPointF(box.left(), box.bottom() - 1),
                                     QPointF(box.right(), box.bottom() - 1));
                }
            }
            if (hasFocus() && d_->caretShown) {
                const QRect caret = CaretRect();
                if (caret.intersects(area))
                    painter.fillRect(caret, pal.color(QPalette::Text));
            }
            if (d_->dropAt) {
                if (const auto at = caretAt(*d_->dropAt))
                    painter.fillRect(QRectF(*at, QSizeF(1, d_->lineHeight)),
                                     pal.color(QPalette::Text));
            }
            d_->paintRefused = false;
        },
        true);
}

void TextView::resizeEvent(QResizeEvent* event) {
    d_->Guard([&] {
        QAbstractScrollArea::resizeEvent(event);
        const std::size_t top = d_->top;
        d_->layout.SetMetrics(d_->layout.Advances(), d_->LayoutWidth());
        d_->top = d_->layout.RowAt(top).start;
        d_->UpdateScrollBar();
        viewport()->update();
    });
}

void TextView::keyPressEvent(QKeyEvent* event) {
    if (MenuChordWouldType(*event)) {
        event->ignore();
        return;
    }
    if (ProducesCharacterCode(*event))
        emit CharacterKeyPressed();
    try {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        struct Binding {
            QKeySequence::StandardKey key;
            QTextCursor::MoveOperation move;
            bool extend;
        };
        static const Binding moves[] = {
            {QKeySequence::MoveToNextChar, QTextCursor::Right, false},
            {QKeySequence::MoveToPreviousChar, QTextCursor::Left, false},
            {QKeySequence::SelectNextChar, QTextCursor::Right, true},
            {QKeySequence::SelectPreviousChar, QTextCursor::Left, true},
            {QKeySequence::MoveToNextWord, QTextCursor::NextWord, false},
            {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, false},
            {QKeySequence::SelectNextWord, QTextCursor::NextWord, true},
            {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, true},
            {QKeySequence::MoveToNextLine, QTextCursor::Down, false},
            {QKeySequence::MoveToPreviousLine, QTextCursor::Up, false},
            {QKeySequence::SelectNextLine, QTextCursor::Down, true},
            {QKeySequence::SelectPreviousLine, QTextCursor::Up, true},
            {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, false},
            {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, false},
            {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, true},
            {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, true},
            {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, false},
            {QKeySequence::MoveToEndOfDocument, QTextCursor::End, false},
            {QKeySequence::SelectStartOfDocument, QTextCursor::Start, true},
            {QKeySequence::SelectEndOfDocument, QTextCursor::End, true},
        };
        for (const Binding& binding : moves) {
            if (event == binding.key) {
                d_->Move(binding.move, binding.extend);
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
            paste();
        } else if (event == QKeySequence::Undo) {
            undo();
        } else if (event == QKeySequence::Redo || IsCtrlY(*event)) {
            redo();
        } else if (event == QKeySequence::SelectAll) {
            // The key sets the primary selection; Edit > Select All does not.
            selectAll();
            d_->ShareSelection();
        } else if (event == QKeySequence::DeleteStartOfWord) {
            d_->history.Seal();
            if (HasSelection())
                ReplaceSelection({});
            else
                d_->Replace(d_->WordBefore(d_->caret), d_->caret, {}, EditHistory::Kind::Other);
        } else if (event == QKeySequence::DeleteEndOfWord) {
            d_->history.Seal();
            if (HasSelection())
                ReplaceSelection({});
            else
                d_->Replace(d_->caret, d_->WordAfter(d_->caret), {}, EditHistory::Kind::Other);
        } else if (event == QKeySequence::DeleteEndOfLine) {
            // From the selection's anchor (or the caret) to the end of the
            // caret's line; at the end of a line, nothing.
            d_->history.Seal();
            const std::size_t end = d_->buffer.LineEnd(d_->buffer.LineOf(d_->caret));
            d_->Replace(std::min(d_->anchor, end), std::max(d_->anchor, end), {},
                        EditHistory::Kind::Other);
        } else if (event->key() == Qt::Key_Backspace &&
                   !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
            if (HasSelection()) {
                d_->history.Seal();
                ReplaceSelection({});
            } else {
                d_->Replace(d_->Before(d_->caret), d_->caret, {}, EditHistory::Kind::Backspace);
            }
        } else if (event == QKeySequence::Delete) {
            if (HasSelection()) {
                d_->history.Seal();
                ReplaceSelection({});
            } else {
                d_->Replace(d_->caret, d_->After(d_->caret), {}, EditHistory::Kind::Delete);
            }
        } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                   !(event->modifiers() &
                     (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            d_->history.Seal();
            d_->Replace(d_->SelStart(), d_->SelEnd(), "\r\n", EditHistory::Kind::Other);
        } else if (IsInsertable(event)) {
            const std::string bytes = UnicodeToBytes(KeepCodePage(event->text()));
            if (bytes.size() != 1 || HasSelection())
                d_->history.Seal();
            d_->Replace(d_->SelStart(), d_->SelEnd(), bytes, EditHistory::Kind::Typing,
                        bytes.empty() ? 0 : bytes.back());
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
    try {
        const QString commit = event->commitString();
        if (!commit.isEmpty() || event->replacementLength() > 0) {
            std::size_t from = d_->SelStart();
            std::size_t to = d_->SelEnd();
            if (event->replacementLength() > 0 && !HasSelection()) {
                const qint64 start = static_cast<qint64>(d_->caret) + event->replacementStart();
                from = static_cast<std::size_t>(std::max<qint64>(0, start));
                to = std::min(Size(), from + static_cast<std::size_t>(event->replacementLength()));
            }
            const std::string bytes = UnicodeToBytes(KeepCodePage(commit));
            d_->history.Seal();
            d_->Replace(from, to, bytes, EditHistory::Kind::Other);
        }
    } catch (const std::bad_alloc&) {
        d_->Refused();
    }
    d_->preedit = event->preeditString();
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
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
        return BytesToUnicode(BytesIn(row.start, row.end));
    case Qt::ImCurrentSelection:
        return d_->SelEnd() - d_->SelStart() < (1u << 20) ? BytesToUnicode(SelectedBytes())
                                                          : QString();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TextView::mousePressEvent(QMouseEvent* event) {
    d_->Guard([&] {
        const std::size_t at = OffsetAt(event->position().toPoint());
        d_->pressPoint = event->position().toPoint();
        d_->mouse = d_->pressPoint;
        if (event->button() == Qt::LeftButton && d_->sinceDoubleClick.isValid() &&
            d_->sinceDoubleClick.elapsed() <
                QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
            (d_->pressPoint - d_->doubleClickPoint).manhattanLength() <
                QApplication::startDragDistance()) {
            d_->sinceDoubleClick.invalidate();
            // The whole line, its line break included.
            const std::size_t line = d_->buffer.LineOf(at);
            d_->words = false;
            d_->selecting = false;
            d_->Select(d_->buffer.LineStart(line), line + 1 < d_->buffer.LineCount()
                                                       ? d_->buffer.LineStart(line + 1)
                                                       : d_->buffer.LineEnd(line));
            d_->ShareSelection();
            event->accept();
            return;
        }
        if (event->button() == Qt::LeftButton) {
            const bool inSelection =
                HasSelection() && at >= SelectionStart() && at < SelectionEnd();
            if (inSelection && !(event->modifiers() & Qt::ShiftModifier)) {
                d_->dragCandidate = true;
            } else {
                d_->selecting = true;
                d_->words = false;
                d_->Select(event->modifiers() & Qt::ShiftModifier ? d_->anchor : at, at);
            }
            d_->history.Seal();
        } else if (event->button() == Qt::MiddleButton) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            if (clipboard->supportsSelection()) {
                try {
                    const std::optional<std::string> bytes =
                        BytesFromMime(clipboard->mimeData(QClipboard::Selection));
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
        d_->mouse = event->position().toPoint();
        if (d_->dragCandidate && (event->buttons() & Qt::LeftButton)) {
            if ((d_->mouse - d_->pressPoint).manhattanLength() < QApplication::startDragDistance())
                return;
            d_->dragCandidate = false;
            auto* drag = new QDrag(this);
            drag->setMimeData(CreateMimeData(SelectionStart(), SelectionEnd()));
            d_->movedByDrop = false;
            const std::size_t from = SelectionStart();
            const std::size_t to = SelectionEnd();
            const Qt::DropAction action =
                drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            if (action == Qt::MoveAction && !d_->movedByDrop && drag->target() != viewport() &&
                drag->target() != this) {
                try {
                    d_->history.Seal();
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
            if (!d_->autoScroll.isActive())
                d_->autoScroll.start(50, this);
        } else {
            d_->autoScroll.stop();
        }
        std::size_t at = OffsetAt(d_->mouse);
        if (d_->words) {
            d_->ExtendByWords(at, d_->mouse.x());
            return;
        }
        d_->Select(d_->anchor, at);
    });
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    d_->Guard([&] {
        d_->autoScroll.stop();
        if (event->button() == Qt::LeftButton) {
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
        if (event->button() != Qt::LeftButton) {
            mousePressEvent(event);
            return;
        }
        const std::size_t at = OffsetAt(event->position().toPoint());
        const auto [start, end] = d_->WordUnder(at);
        d_->sinceDoubleClick.start();
        d_->doubleClickPoint = event->position().toPoint();
        d_->wordStart = start;
        d_->wordEnd = end;
        d_->words = true;
        d_->selecting = true;
        d_->Select(start, end);
        d_->ShareSelection();
        event->accept();
    });
}

void TextView::wheelEvent(QWheelEvent* event) {
    d_->Guard([&] {
        d_->wheelRest += event->angleDelta().y();
        const int notches = d_->wheelRest / 120;
        d_->wheelRest -= notches * 120;
        if (notches != 0)
            d_->ScrollRows(-notches * QApplication::wheelScrollLines());
        event->accept();
    });
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    d_->Guard([&] {
        QMenu menu(this);
        const auto add = [&](const QString& caption, QKeySequence::StandardKey key, bool enabled,
                             auto&& action) {
            QAction* item = menu.addAction(caption);
            const QKeySequence shortcut(key);
            if (!shortcut.isEmpty())
                item->setShortcut(shortcut);
            item->setEnabled(enabled);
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
        const QStringList offered = clip ? clip->formats() : QStringList();
        const bool pastable =
            std::any_of(offered.begin(), offered.end(), [](const QString& format) {
                return format == QString::fromLatin1(BytesMimeType) ||
                       format.startsWith(QStringLiteral("text/plain"));
            });
        add(tr("&Paste"), QKeySequence::Paste, pastable, [this] { paste(); });
        add(tr("Delete"), QKeySequence::UnknownKey, selection, [this] { ReplaceSelection({}); });
        menu.addSeparator();
        add(tr("Select All"), QKeySequence::SelectAll, Size() > 0, [this] { selectAll(); });
        menu.exec(event->globalPos());
    });
}

void TextView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime && (mime->hasText() || mime->hasFormat(QString::fromLatin1(BytesMimeType))))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextView::dragMoveEvent(QDragMoveEvent* event) {
    d_->Guard([&] {
        const QMimeData* mime = event->mimeData();
        if (!mime || !(mime->hasText() || mime->hasFormat(QString::fromLatin1(BytesMimeType)))) {
            event->ignore();
            return;
        }
        d_->dropAt = OffsetAt(event->position().toPoint());
        viewport()->update();
        event->acceptProposedAction();
    });
}

void TextView::dropEvent(QDropEvent* event) {
    const std::optional<std::size_t> dropAt = d_->dropAt;
    d_->dropAt.reset();
    viewport()->update();
    std::optional<std::string> bytes;
    try {
        bytes = BytesFromMime(event->mimeData());
    } catch (const std::bad_alloc&) {
        d_->Refused();
        event->ignore();
        return;
    }
    if (!bytes || bytes->empty()) {
        event->ignore();
        return;
    }
    const std::size_t at = d_->Clamp(dropAt ? *dropAt : OffsetAt(event->position().toPoint()));
    try {
        d_->history.Seal();
        const bool fromHere = event->source() == this || event->source() == viewport();
        if (fromHere && event->dropAction() == Qt::MoveAction && HasSelection()) {
            // A move is one step: the stretch from the text to where it goes
            // is written again in its new order.
            const std::size_t s = SelectionStart();
            const std::size_t e = SelectionEnd();
            d_->movedByDrop = true;
            event->acceptProposedAction();
            if (at >= s && at <= e)
                return;
            const std::string moved = BytesIn(s, e);
            if (at < s) {
                d_->Replace(at, e, moved + BytesIn(at, s), EditHistory::Kind::Other);
                d_->Select(at + moved.size(), at + moved.size());
            } else {
                d_->Replace(s, at, BytesIn(e, at) + moved, EditHistory::Kind::Other);
            }
            return;
        }
        // The caret ends after what came in, nothing selected.
        d_->Replace(at, at, *bytes, EditHistory::Kind::Other);
        event->acceptProposedAction();
    } catch (const std::bad_alloc&) {
        d_->Refused();
        event->ignore();
    }
}

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    d_->RestartBlink();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    d_->blink.stop();
    d_->caretShown = false;
    viewport()->update();
}

void TextView::timerEvent(QTimerEvent* event) {
    d_->Guard([&] {
        if (event->timerId() == d_->blink.timerId()) {
            d_->caretShown = !d_->caretShown;
            d_->UpdateCaret();
        } else if (event->timerId() == d_->autoScroll.timerId()) {
            const QRect inside = viewport()->rect();
            d_->ScrollRows(d_->mouse.y() < inside.top() ? -1 : 1);
            d_->Select(d_->anchor, OffsetAt(d_->mouse));
        } else {
            QAbstractScrollArea::timerEvent(event);
        }
    });
}

void TextView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TextView::changeEvent(QEvent* event) {
    d_->Guard([&] {
        QAbstractScrollArea::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            d_->UpdateMetrics();
            d_->top = d_->layout.RowAt(d_->top).start;
            d_->UpdateScrollBar();
            viewport()->update();
        } else if (event->type() == QEvent::PaletteChange) {
            viewport()->update();
        }
    });
}

} // namespace textview

#include "textview/textaccessible.h"

#include "textview/accessibleboundary.h"
#include "textview/codepage.h"
#include "textview/style.h"
#include "textview/textview.h"

#include <QAccessible>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>

namespace textview {

namespace {

using Boundary = QAccessible::TextBoundaryType;

// A word or a sentence is looked for in a stretch of the text around it, so
// that a 20M-digit message costs what the stretch costs; the stretch grows
// while the unit found touches one of its cut ends, up to a limit. A unit of
// half the limit or more is read in pieces on a fixed grid of that limit,
// the same pieces from wherever in it a screen reader asks.
constexpr std::size_t FirstReach = 256;
constexpr std::size_t LastReach = 64 * 1024;
// Characters next to a cut end whose boundaries the finder cannot judge.
constexpr qsizetype CutMargin = 4;
// How much of a line is read at a time while looking for its ends.
constexpr std::size_t LineChunk = 64 * 1024;

// Where a boundary finder works over a stretch.
QTextBoundaryFinder::BoundaryType FinderType(Boundary boundary) {
    return boundary == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                     : QTextBoundaryFinder::Word;
}

} // namespace

QString ReadableIn(const TextView& view, std::size_t from, std::size_t to) {
    const std::size_t size = view.Size();
    to = std::min(to, size);
    from = std::min(from, to);
    QString text = view.UnicodeIn(from, to);
    const bool crBefore = from > 0 && view.BytesIn(from - 1, from) == "\r";
    const bool lfAfter = to < size && view.BytesIn(to, to + 1) == "\n";
    Style::MarkLoneLineEnds(text, crBefore, lfAfter);
    return text;
}

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

TextView* TextViewAccessible::View() const {
    return static_cast<TextView*>(widget());
}

void* TextViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

namespace {

QList<QWidget*> Parts(const TextView* view) {
    QList<QWidget*> parts;
    for (QObject* child : view->children()) {
        auto* part = qobject_cast<QWidget*>(child);
        if (part && !part->isWindow() && part != view->viewport())
            parts << part;
    }
    return parts;
}

} // namespace

int TextViewAccessible::childCount() const {
    return static_cast<int>(Parts(View()).size());
}

QAccessibleInterface* TextViewAccessible::child(int index) const {
    const QList<QWidget*> parts = Parts(View());
    if (index < 0 || index >= parts.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(parts[index]);
}

int TextViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    return static_cast<int>(Parts(View()).indexOf(qobject_cast<QWidget*>(child->object())));
}

// Selection and caret.

void TextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && View()->HasSelection()) {
        *startOffset = ToInt(View()->SelectionStart());
        *endOffset = ToInt(View()->SelectionEnd());
    }
}

int TextViewAccessible::selectionCount() const {
    return View()->HasSelection() ? 1 : 0;
}

// The view has one selection: another replaces it.
void TextViewAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex) {
    Guarded([&] {
        if (selectionIndex == 0 && View()->HasSelection())
            View()->SetCaret(View()->Caret());
    });
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    Guarded([&] {
        if (selectionIndex != 0 || startOffset < 0 || endOffset < 0)
            return;
        View()->SetSelection(static_cast<std::size_t>(startOffset),
                             static_cast<std::size_t>(endOffset));
    });
}

int TextViewAccessible::cursorPosition() const {
    return ToInt(View()->Caret());
}

void TextViewAccessible::setCursorPosition(int position) {
    Guarded([&] {
        if (position >= 0)
            View()->SetCaret(static_cast<std::size_t>(position));
    });
}

// The text.

QString TextViewAccessible::text(QAccessible::Text t) const {
    return QAccessibleWidget::text(t);
}

QString TextViewAccessible::text(int startOffset, int endOffset) const {
    return Guarded<QString>([&]() -> QString {
        const std::size_t size = View()->Size();
        if (endOffset < 0)
            endOffset = ToInt(size);
        if (startOffset < 0 || startOffset >= endOffset)
            return QString();
        const std::size_t from = std::min<std::size_t>(startOffset, size);
        const std::size_t to = std::min<std::size_t>(endOffset, size);
        return ReadableIn(*View(), from, to);
    });
}

int TextViewAccessible::characterCount() const {
    return ToInt(View()->Size());
}

// The caret never stands inside a CR LF, so the pair is one character.
TextViewAccessible::Span TextViewAccessible::CharacterAround(std::size_t offset) const {
    const std::size_t size = View()->Size();
    if (offset >= size)
        return {size, size};
    const std::size_t from = offset > 0 ? offset - 1 : 0;
    const std::string near = View()->BytesIn(from, std::min(size, offset + 2));
    const std::size_t at = offset - from;
    if (near[at] == '\n' && at > 0 && near[at - 1] == '\r')
        return {offset - 1, offset + 1};
    if (near[at] == '\r' && at + 1 < near.size() && near[at + 1] == '\n')
        return {offset, offset + 2};
    return {offset, offset + 1};
}

TextViewAccessible::Span TextViewAccessible::FoundAround(std::size_t offset,
                                                         Boundary boundary) const {
    const std::size_t size = View()->Size();
    for (std::size_t reach = FirstReach;; reach *= 4) {
        const std::size_t from = offset > reach ? offset - reach : 0;
        const std::size_t to = std::min(size, offset + reach);
        const QString stretch = ReadableIn(*View(), from, to);
        QTextBoundaryFinder finder(FinderType(boundary), stretch);
        const auto at = static_cast<qsizetype>(offset - from);
        finder.setPosition(at);
        const qsizetype start = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
        finder.setPosition(at);
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = stretch.size();
        const bool cutBefore = from > 0 && start < CutMargin;
        const bool cutAfter = to < size && end > stretch.size() - CutMargin;
        if ((cutBefore || cutAfter) && reach < LastReach)
            continue;
        Span unit{from + static_cast<std::size_t>(std::max<qsizetype>(start, 0)),
                  from + static_cast<std::size_t>(end)};
        if (unit.second - unit.first >= LastReach / 2) {
            const std::size_t piece = offset / LastReach * LastReach;
            unit = {std::max(unit.first, piece), std::min(unit.second, piece + LastReach)};
        }
        return unit;
    }
}

// The visual row, with the line break that ends it.
TextViewAccessible::Span TextViewAccessible::RowHolding(std::size_t offset) const {
    const std::size_t size = View()->Size();
    // The LF of a line break belongs to the row its CR ends.
    if (offset > 0 && offset < size && View()->BytesIn(offset - 1, offset + 1) == "\r\n")
        --offset;
    auto [start, end] = View()->RowAround(offset);
    if (end + 2 <= size && View()->BytesIn(end, end + 2) == "\r\n")
        end += 2;
    return {start, end};
}

// The line between two line breaks, with the break that ends it.
TextViewAccessible::Span TextViewAccessible::LineHolding(std::size_t offset) const {
    const TextView* view = View();
    const std::size_t size = view->Size();
    if (offset > 0 && offset < size && view->BytesIn(offset - 1, offset + 1) == "\r\n")
        --offset;
    // Each chunk overlaps the one before by a byte, for a CR LF on the seam.
    std::size_t start = 0;
    for (std::size_t end = offset; end >= 2;) {
        const std::size_t from = end > LineChunk ? end - LineChunk : 0;
        const std::size_t at = view->BytesIn(from, end).rfind("\r\n");
        if (at != std::string::npos) {
            start = from + at + 2;
            break;
        }
        if (from == 0)
            break;
        end = from + 1;
    }
    std::size_t stop = size;
    for (std::size_t from = offset; from < size;) {
        const std::size_t to = std::min(size, from + LineChunk);
        const std::size_t at = view->BytesIn(from, to).find("\r\n");
        if (at != std::string::npos) {
            stop = from + at + 2;
            break;
        }
        if (to == size)
            break;
        from = to - 1;
    }
    return {start, stop};
}

TextViewAccessible::Span TextViewAccessible::UnitAround(std::size_t offset,
                                                        Boundary boundary) const {
    const std::size_t size = View()->Size();
    switch (boundary) {
    case QAccessible::CharBoundary:
        return CharacterAround(offset);
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        // At the end of the text, the word or sentence that ends there.
        if (size == 0)
            return {0, 0};
        return FoundAround(std::min(offset, size - 1), boundary);
    case QAccessible::LineBoundary:
        return RowHolding(offset);
    case QAccessible::ParagraphBoundary:
        return LineHolding(offset);
    case QAccessible::NoBoundary:
        break;
    }
    return {0, size};
}

QString TextViewAccessible::Answer(Span span, int* startOffset, int* endOffset) const {
    *startOffset = ToInt(span.first);
    *endOffset = ToInt(span.second);
    return ReadableIn(*View(), span.first, span.second);
}

namespace {

// The offsets screen readers may name besides a character's: -1 for the end
// of the text, -2 for the caret. Anything else out of range is none.
bool Resolve(int offset, std::size_t size, std::size_t caret, std::size_t* resolved) {
    if (offset == -1)
        offset = ToInt(size);
    else if (offset == -2)
        offset = ToInt(caret);
    if (offset < 0 || static_cast<std::size_t>(offset) > size)
        return false;
    *resolved = static_cast<std::size_t>(offset);
    return true;
}

} // namespace

QString TextViewAccessible::textAtOffset(int offset, Boundary boundaryType, int* startOffset,
                                         int* endOffset) const {
    return Guarded<QString>([&]() -> QString {
        *startOffset = *endOffset = -1;
        std::size_t at = 0;
        if (!Resolve(offset, View()->Size(), View()->Caret(), &at))
            return QString();
        return Answer(UnitAround(at, boundaryType), startOffset, endOffset);
    });
}

QString TextViewAccessible::textBeforeOffset(int offset, Boundary boundaryType, int* startOffset,
                                             int* endOffset) const {
    return Guarded<QString>([&]() -> QString {
        *startOffset = *endOffset = -1;
        std::size_t at = 0;
        if (!Resolve(offset, View()->Size(), View()->Caret(), &at))
            return QString();
        const Span unit = UnitAround(at, boundaryType);
        if (unit.first == 0)
            return Answer({0, 0}, startOffset, endOffset);
        return Answer(UnitAround(unit.first - 1, boundaryType), startOffset, endOffset);
    });
}

QString TextViewAccessible::textAfterOffset(int offset, Boundary boundaryType, int* startOffset,
                                            int* endOffset) const {
    return Guarded<QString>([&]() -> QString {
        *startOffset = *endOffset = -1;
        const std::size_t size = View()->Size();
        std::size_t at = 0;
        if (!Resolve(offset, size, View()->Caret(), &at))
            return QString();
        const Span unit = UnitAround(at, boundaryType);
        if (unit.second >= size)
            return Answer({size, size}, startOffset, endOffset);
        return Answer(UnitAround(unit.second, boundaryType), startOffset, endOffset);
    });
}

// One run of the view's font over the whole text.
QString TextViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    const std::size_t size = View()->Size();
    if (offset < 0 || static_cast<std::size_t>(offset) > size) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    *startOffset = 0;
    *endOffset = ToInt(size);
    const QFont font = View()->font();
    QString attributes = QStringLiteral("font-family:%1;").arg(font.family());
    if (font.pointSizeF() > 0)
        attributes += QStringLiteral("font-size:%1pt;").arg(font.pointSizeF());
    if (font.bold())
        attributes += QStringLiteral("font-weight:bold;");
    return attributes;
}

// Edits.

void TextViewAccessible::Edit(std::size_t from, std::size_t to, std::string_view bytes) {
    TextView* view = View();
    const std::size_t anchor = view->Anchor();
    const std::size_t caret = view->Caret();
    view->SetSelection(from, to);
    // What the view selected, which keeps a line break whole.
    from = view->SelectionStart();
    to = view->SelectionEnd();
    if (from == to && bytes.empty())
        return view->SetSelection(anchor, caret);
    view->ReplaceSelection(bytes);
    // An offset at the edit's start moves on with the inserted bytes, as the
    // caret does when the user types there.
    const auto moved = [&](std::size_t offset) {
        if (offset < from)
            return offset;
        if (offset >= to)
            return offset - (to - from) + bytes.size();
        return from + bytes.size();
    };
    view->SetSelection(moved(anchor), moved(caret));
}

void TextViewAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void TextViewAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    Guarded([&] {
        const std::size_t size = View()->Size();
        if (startOffset < 0 || endOffset < startOffset ||
            static_cast<std::size_t>(startOffset) > size)
            return;
        Edit(static_cast<std::size_t>(startOffset), std::min<std::size_t>(endOffset, size),
             ForeignToBytes(text));
    });
}

} // namespace textview

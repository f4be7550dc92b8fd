// Painting the rows in sight, the selection, the caret and its blink.
#include "textview/viewstate.h"

#include "textview/codepage.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTextCharFormat>

namespace textview {

// Draws the text view row by row and keeps its caret blinking. Painting walks down from the top
// row, lays the selection's band, then the row's text, then any input method composition, and puts
// the caret and the drop marker over them. Row places are summed in units of 1/Fixed pixel and
// turned into pixels only when drawn. Focus decides the selection's colours, the blink, and
// whether caret and composition show at all, so both focus handlers repaint the whole viewport.
void TextView::Impl::RestartBlink() {
    caretShown = true;
    // The flash time is a full cycle, on and off, so the timer runs at half of it: 1000 ms gives a
    // toggle every 500. Zero or less means no blinking, and the caret then stays shown.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (q->hasFocus() && flash > 0)
        blink.start(flash / 2, q);
    else
        blink.stop();
}

void TextView::Impl::UpdateCaret() {
    // Only the strip around the caret is repainted, two pixels wider on each side, so a blink does
    // not redraw the text.
    q->viewport()->update(q->CaretRect().adjusted(-2, 0, 2, 0));
}

// Plain glyphs are gathered and drawn in one run at the end, while the other looks are drawn as
// they are met. Bytes from `split` on move right by `shift` pixels to leave a gap for the
// composition; a split of SIZE_MAX moves none.
void TextView::Impl::PaintRow(QPainter& painter, const Row& row, int y, const QColor& color,
                              std::size_t split, qreal shift) const {
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(static_cast<qsizetype>(row.end - row.start));
    positions.reserve(static_cast<qsizetype>(row.end - row.start));
    painter.setPen(color);
    const qreal baseline = y + style.Ascent();
    std::int32_t x = 0;
    for (std::size_t i = row.start; i < row.end; ++i) {
        const auto b = static_cast<unsigned char>(buffer.At(i));
        // Summed the same way as in XOf and OffsetAtX, with the x reached so far, so that glyphs,
        // selection band and clicks agree on where a byte lies.
        const std::int32_t a = layout.AdvanceAt(i, x);
        const qreal left = Margin + qreal(x) / Fixed + (i >= split ? shift : 0);
        switch (style.LookOf(b)) {
        case Look::Glyph:
            indexes.push_back(style.GlyphOf(b));
            positions.push_back(QPointF(left, baseline));
            break;
        case Look::Fallback:
            painter.drawText(QPointF(left, baseline), QString(QChar(ByteToUnicode(b))));
            break;
        case Look::Blank:
            break;
        default:
            style.PaintMark(painter, style.LookOf(b), left, y, qreal(a) / Fixed, color);
            break;
        }
        // Blank bytes draw nothing but still take their width.
        x += a;
    }
    if (!indexes.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(style.Raw());
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
}

namespace {

struct SelectionColors {
    QBrush band;
    QColor text;
};

// With the focus elsewhere the selection is drawn in the palette's inactive
// highlight, so it does not look like where the keys go. Where the style
// gives that the active colour (Fusion does), it is the highlight faded
// towards the base, under the text's own colour.
SelectionColors SelectionColorsOf(const QPalette& pal, bool focused) {
    const QBrush active = pal.brush(QPalette::Active, QPalette::Highlight);
    if (focused)
        return {active, pal.color(QPalette::Active, QPalette::HighlightedText)};
    const QBrush inactive = pal.brush(QPalette::Inactive, QPalette::Highlight);
    if (inactive != active)
        return {inactive, pal.color(QPalette::Inactive, QPalette::HighlightedText)};
    const QColor from = active.color();
    const QColor to = pal.color(QPalette::Inactive, QPalette::Base);
    // The share of the highlight that stays: a channel at 0.0 over a base at 1.0 comes out as 0.0
    // * 0.4 + 1.0 * 0.6 = 0.6.
    constexpr float kept = 0.4f;
    const QColor faded = QColor::fromRgbF(from.redF() * kept + to.redF() * (1 - kept),
                                          from.greenF() * kept + to.greenF() * (1 - kept),
                                          from.blueF() * kept + to.blueF() * (1 - kept));
    return {faded, pal.color(QPalette::Inactive, QPalette::Text)};
}

} // namespace

void TextView::paintEvent(QPaintEvent* event) {
    d_->Guard(
        [&] {
            if (d_->barPending)
                d_->UpdateScrollBar();
            QPainter painter(viewport());
            const QRect area = event->rect();
            const QPalette& pal = palette();
            const SelectionColors selection = SelectionColorsOf(pal, hasFocus());
            const std::size_t selStart = d_->SelStart();
            const std::size_t selEnd = d_->SelEnd();
            const int height = viewport()->height();
            Row row = d_->layout.RowAt(d_->top);
            for (int y = Margin; y < height; y += d_->style.LineHeight()) {
                // Rows above the damaged area are still walked, because each row is found from the
                // one before, but not drawn. With rows 20 high, one at y 24 covers pixels 24 to 43
                // and is skipped when the area starts at 44.
                if (y + d_->style.LineHeight() > area.top() && y <= area.bottom()) {
                    // A selection that starts at a row's end counts for this row only if the line
                    // ends there: then its line break is selected. For a row of 10 to 20 and a
                    // selection of 20 to 25, a last row gets a narrow band at its end, while a
                    // wrapped one gets none, as offset 20 opens the next row.
                    const bool selected = selStart < selEnd && selStart <= row.end &&
                                          selEnd > row.start &&
                                          !(selStart == row.end && !row.lastOfLine);
                    QRectF band;
                    if (selected) {
                        const std::int32_t from =
                            d_->layout.XOf(row, std::max(selStart, row.start));
                        std::int32_t to = d_->layout.XOf(row, std::min(selEnd, row.end));
                        // A selection that goes on past the row gets a space's width more, which
                        // makes a selected line break visible, even on an empty line.
                        if (selEnd > row.end)
                            to += d_->layout.Width(' ');
                        band = QRectF(Margin + qreal(from) / Fixed, y, qreal(to - from) / Fixed,
                                      d_->style.LineHeight());
                        painter.fillRect(band, selection.band);
                    }
                    // The composition sits in the caret's row and pushes the
                    // rest of the row on.
                    const bool composing =
                        !d_->preedit.isEmpty() && hasFocus() && d_->caret >= row.start &&
                        (d_->caret < row.end || (row.lastOfLine && d_->caret == row.end));
                    // The caret at a wrapped row's end belongs to the next row, so only one row
                    // makes room for the composition.
                    const std::size_t split = composing ? d_->caret : SIZE_MAX;
                    const qreal shift = composing ? d_->PreeditWidth() : 0;
                    d_->PaintRow(painter, row, y, pal.color(QPalette::Text), split, shift);
                    // The row is drawn a second time in the selection's colour, clipped to the
                    // band, so a glyph that crosses the band's edge changes colour right at that
                    // edge.
                    if (selected) {
                        painter.save();
                        painter.setClipRect(band, Qt::IntersectClip);
                        d_->PaintRow(painter, row, y, selection.text, split, shift);
                        painter.restore();
                    }
                    if (composing)
                        d_->PaintPreedit(
                            painter,
                            QPointF(Margin + qreal(d_->layout.XOf(row, d_->caret)) / Fixed, y));
                }
                if (!d_->layout.Next(row))
                    break;
            }

            // Gives nothing when the offset's row is not in sight, so the drop marker is then left
            // out.
            const auto caretAt = [&](std::size_t offset) -> std::optional<QPointF> {
                const std::optional<int> y = d_->RowY(offset);
                if (!y)
                    return std::nullopt;
                const Row at = d_->layout.RowAt(offset);
                return QPointF(Margin + qreal(d_->layout.XOf(at, offset)) / Fixed, *y);
            };
            // A negative preeditCursor hides the caret only while there is a composition; without
            // one it has no effect.
            const bool imeCursorHidden = !d_->preedit.isEmpty() && d_->preeditCursor < 0;
            if (hasFocus() && d_->caretShown && !imeCursorHidden) {
                const QRect caret = CaretRect();
                if (caret.intersects(area))
                    painter.fillRect(caret, pal.color(QPalette::Text));
            }
            // Drawn whatever the focus and the blink say, since the drag may come from another
            // window.
            if (d_->dropAt) {
                if (const auto at = caretAt(*d_->dropAt))
                    painter.fillRect(QRectF(*at, QSizeF(1, d_->style.LineHeight())),
                                     pal.color(QPalette::Text));
            }
            // Reached only when the whole paint went through without throwing.
            d_->paintRefused = false;
        },
        true);
}

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    d_->RestartBlink();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event) {
    if (!d_->committedWhole.isEmpty()) {
        // Qt committed the composition for this focus change, then reset the
        // input method, which commits it again where the focus went.
        d_->echo.Expect(d_->committedWhole);
        // Cleared once handed over, so a later loss of focus does not expect the same text again.
        d_->committedWhole.clear();
    } else if (event->reason() != Qt::PopupFocusReason &&
               event->reason() != Qt::MenuBarFocusReason) {
        // Left open by the input method; a menu leaves it open, as Qt does.
        d_->Guard([&] { d_->CommitPreedit(); });
    }
    QAbstractScrollArea::focusOutEvent(event);
    d_->blink.stop();
    d_->caretShown = false;
    viewport()->update();
}

// A negative `upTo` measures the whole composition. The font is the one PaintPreedit draws with,
// so the gap left in the row fits the text.
qreal TextView::Impl::PreeditWidth(int upTo) const {
    const QFontMetricsF metrics(style.Font());
    return metrics.horizontalAdvance(upTo < 0 ? preedit : preedit.left(upTo));
}

// The composition with the input method's own formats, underlined where it
// gives none, so that what is not typed yet looks so.
void TextView::Impl::PaintPreedit(QPainter& painter, QPointF at) const {
    const QPalette& pal = q->palette();
    const QFontMetricsF metrics(style.Font());
    painter.save();
    painter.setFont(style.Font());
    bool formatted = false;
    for (const QInputMethodEvent::Attribute& attribute : preeditFormats) {
        if (attribute.type != QInputMethodEvent::TextFormat || attribute.length <= 0)
            continue;
        const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
        // Both edges are measured from the start of the composition: for start 2 and length 3 the
        // box runs from the width of the first 2 characters to that of the first 5.
        const qreal from = at.x() + PreeditWidth(attribute.start);
        const qreal to = at.x() + PreeditWidth(attribute.start + attribute.length);
        const QRectF box(from, at.y(), to - from, style.LineHeight());
        if (format.background().style() != Qt::NoBrush)
            painter.fillRect(box, format.background());
        // A format can ask for an underline in two ways, and either gets the same plain line.
        if (format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline) {
            painter.setPen(pal.color(QPalette::Text));
            painter.drawLine(QPointF(from, box.bottom() - 1), QPointF(to, box.bottom() - 1));
        }
        // Any text format with a length counts, even one with only a background: the input method
        // has then chosen the look, and the default underline is left out for the whole
        // composition.
        formatted = true;
    }
    painter.setPen(pal.color(QPalette::Text));
    // Drawn in one piece after the loop, so that no background covers it.
    painter.drawText(QPointF(at.x(), at.y() + style.Ascent()), preedit);
    if (!formatted)
        painter.drawLine(QPointF(at.x(), at.y() + style.LineHeight() - 1),
                         QPointF(at.x() + PreeditWidth(), at.y() + style.LineHeight() - 1));
    painter.restore();
}

} // namespace textview

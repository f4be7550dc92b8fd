// Where the rows stand: the font's metrics, the rows on screen, scrolling.
#include "textview/viewstate.h"

#include "textview/codepage.h"

#include <QEvent>
#include <QFontInfo>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace textview {

void TextView::Impl::UpdateStyle() {
    style = Style(q->font());
    SetLayoutMetrics(style.Advances());
}

// New metrics or a new width can move every row, so the remembered end of the scroll range and the
// remembered line end are dropped with them.
void TextView::Impl::SetLayoutMetrics(const ByteAdvances& advances) {
    layout.SetMetrics(advances, LayoutWidth());
    barEnd.known = false;
    lineEndSeen.known = false;
}

// The row `index` rows below the first row shown (above it when negative).
Row TextView::Impl::RowIndexed(int index) {
    // Walks row by row and stops at the first or last row of the text when there are too few.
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
    for (int y = Margin; y < height; y += style.LineHeight()) {
        if (offset >= row.start && (offset < row.end || (row.lastOfLine && offset <= row.end)))
            return y;
        if (!layout.Next(row))
            break;
    }
    return std::nullopt;
}

// A row within a screen of the rows in sight is counted; one further off is
// placed beyond them by an estimate of the rows between (a line at least each,
// and the bytes between at as many a row as the counted rows held), so that
// no place needs the rows laid out up to it: in a 20M-digit message they would
// be a million. The estimate grows with the distance, so places keep the
// rows' order.
qint64 TextView::Impl::RowTop(const Row& target) {
    const int reach = 2 * (FullRows() + 1);
    Row row = layout.RowAt(top);
    const bool below = target.start >= row.start;
    std::size_t wrappedBytes = 0, wrapped = 0;
    int index = 0;
    for (;;) {
        if (row.start == target.start)
            return Margin + (below ? 1 : -1) * qint64(index) * style.LineHeight();
        if (!row.lastOfLine) {
            wrappedBytes += row.end - row.start;
            ++wrapped;
        }
        if (index == reach || !(below ? layout.Next(row) : layout.Previous(row)))
            break;
        ++index;
    }
    const qint64 perRow = wrapped > 0
                              ? qint64(wrappedBytes / wrapped)
                              : std::max<qint64>(1, LayoutWidth() / std::max(1, layout.Width('0')));
    const std::size_t near = below ? row.end : target.end;
    const std::size_t far = below ? target.start : row.start;
    const std::size_t lines = below ? buffer.LineOf(target.start) - buffer.LineOf(row.start)
                                    : buffer.LineOf(row.start) - buffer.LineOf(target.start);
    const qint64 between = qint64(lines) + qint64(far > near ? far - near : 0) / perRow;
    const qint64 rows = qint64(index) + 1 + between;
    return Margin + (below ? rows : -rows) * style.LineHeight();
}

std::size_t TextView::Impl::MaxTop() {
    // Going back FullRows() - 1 rows from the last leaves the final screenful; a shorter text
    // stops at its first row.
    Row row = layout.RowAt(buffer.Size());
    for (int i = 1; i < FullRows() && layout.Previous(row); ++i) {
    }
    // The rows from here to the end are laid out from the start of this
    // row's chunk: an edit before it, adding no line, moves them whole.
    const std::size_t lineStart = buffer.LineStart(buffer.LineOf(row.start));
    // Rounds down to a chunk boundary counted from the line's start. Were a chunk 1000 bytes, a
    // line at 5000 with the row at 7300 would give 7000.
    constexpr std::size_t Chunk = RowLayout::ChunkBytes;
    barEnd = {true, row.start, lineStart + (row.start - lineStart) / Chunk * Chunk,
              buffer.LineCount()};
    return row.start;
}

void TextView::Impl::MoveBarEnd(std::size_t position, std::size_t removed, std::size_t added) {
    const std::size_t lines = buffer.LineCount();
    // An edit that reaches the last chunk or changes the number of lines may break those rows
    // differently, so the end must be found anew.
    if (!barEnd.known || lines != barEnd.lines || position + removed >= barEnd.lastChunk) {
        barEnd.known = false;
        return;
    }
    // Only the offsets shift: replacing 3 bytes by 5 moves a maxTop of 9000 to 9002. Adding before
    // subtracting keeps the unsigned value from passing below zero.
    barEnd.maxTop = barEnd.maxTop + added - removed;
    barEnd.lastChunk = barEnd.lastChunk + added - removed;
}

std::size_t TextView::Impl::BarMaxTop() {
    // Near the end the view needs the exact end: it lays those rows out anyway.
    if (barEnd.known && top + RowLayout::ChunkBytes < barEnd.lastChunk)
        return barEnd.maxTop;
    // This also refills barEnd, which later edits farther up can then shift without laying out the
    // end again.
    return MaxTop();
}

void TextView::Impl::UpdateScrollBarSoon() {
    if (barPending)
        return;
    barPending = true;
    QMetaObject::invokeMethod(
        q,
        [this] {
            // A direct UpdateScrollBar in the meantime clears the flag, so this queued call then
            // has nothing to do.
            if (barPending)
                Guard([&] { UpdateScrollBar(); });
        },
        Qt::QueuedConnection);
}

void TextView::Impl::UpdateScrollBar() {
    barPending = false;
    const std::size_t maxTop = BarMaxTop();
    // Removing text can leave top beyond the last screenful.
    if (top > maxTop)
        top = maxTop;
    // The bar counts in int, so large texts are scaled down: 5,000,000,000 bytes give a scale of
    // 3, and anything below INT_MAX gives 1.
    scale = std::max<qint64>(1, static_cast<qint64>(buffer.Size() / INT_MAX) + 1);
    Row row = layout.RowAt(top);
    std::size_t shown = 0;
    for (int i = 0; i < FullRows(); ++i) {
        // Two bytes are added for each row, even one that merely wraps, so the page step is an
        // estimate.
        shown += row.end - row.start + 2;
        if (!layout.Next(row))
            break;
    }
    QScrollBar* bar = q->verticalScrollBar();
    // setRange and setValue can emit signals; the flag marks those as coming from here and not
    // from the user.
    settingBar = true;
    bar->setRange(0, static_cast<int>(static_cast<qint64>(maxTop) / scale));
    bar->setPageStep(std::max(1, static_cast<int>(static_cast<qint64>(shown) / scale)));
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(static_cast<qint64>(top) / scale));
    settingBar = false;
}

void TextView::Impl::SetTop(std::size_t offset) {
    // The offset is held to the last screenful, then moved to the start of its row, since the row
    // walks elsewhere begin at top.
    const std::size_t start = layout.RowAt(std::min(offset, MaxTop())).start;
    if (start != top) {
        top = start;
        q->viewport()->update();
    }
    // Done even when top stays, so a bar position inside a row goes back to that row's start.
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
    // In sight when it is one of the rows from the top down: counted no
    // further than the caret's row, which is mostly near the top.
    Row row = layout.RowAt(top);
    bool shown = row.start == caretRow.start;
    for (int i = 1; i < FullRows() && !shown && layout.Next(row); ++i)
        shown = row.start == caretRow.start;
    if (!shown) {
        Row first = caretRow;
        for (int i = 1; i < FullRows() && layout.Previous(first); ++i) {
        }
        SetTop(first.start);
    }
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
        // One row less than a screenful, so a row of the old view stays in sight.
        rows = FullRows() - 1;
        break;
    case QAbstractSlider::SliderPageStepSub:
        rows = -(FullRows() - 1);
        break;
    default:
        return;
    }
    // With a single full row the page step comes out as 0, and is made one row so that paging
    // still moves.
    ScrollRows(rows == 0 ? (action == QAbstractSlider::SliderPageStepAdd ? 1 : -1) : rows);
    settingBar = true;
    // Qt moves the slider position by its own step before it reports an action, and takes the
    // value from it afterwards. Setting it here puts the row's offset in place of that step.
    q->verticalScrollBar()->setSliderPosition(static_cast<int>(static_cast<qint64>(top) / scale));
    settingBar = false;
}

QRect TextView::CaretRect() const {
    const std::optional<int> y = d_->RowY(d_->caret);
    if (!y)
        return QRect(Margin, -d_->style.LineHeight() * 2, 1, d_->style.LineHeight());
    const Row row = d_->layout.RowAt(d_->caret);
    int x = Margin + d_->layout.XOf(row, d_->caret) / Fixed;
    if (!d_->preedit.isEmpty())
        x += static_cast<int>(d_->PreeditWidth(d_->preeditCursor));
    return QRect(x, *y, 1, d_->style.LineHeight());
}

QRect TextView::CharacterRect(std::size_t offset) const {
    offset = std::min(offset, Size());
    const std::optional<int> y = d_->RowY(offset);
    if (!y)
        return {};
    const Row row = d_->layout.RowAt(offset);
    const std::int32_t x = d_->layout.XOf(row, offset);
    const std::int32_t width = offset < row.end ? d_->layout.AdvanceAt(offset, x) : Fixed;
    return QRect(Margin + x / Fixed, *y, std::max(1, width / Fixed), d_->style.LineHeight());
}

QRect TextView::CharacterBox(std::size_t offset) const {
    offset = d_->Clamp(offset);
    const Row row = d_->layout.RowAt(offset);
    const std::int32_t x = d_->layout.XOf(row, offset);
    const std::int32_t width = offset < row.end ? d_->layout.AdvanceAt(offset, x) : Fixed;
    // Far enough off for any screen, and room left to move the box to it.
    constexpr qint64 Farthest = INT_MAX / 4;
    const int y = static_cast<int>(std::clamp(d_->RowTop(row), -Farthest, Farthest));
    return QRect(Margin + x / Fixed, y, std::max(1, width / Fixed), d_->style.LineHeight());
}

std::size_t TextView::OffsetAt(QPoint point) const {
    const int y = point.y() - Margin;
    int index = y >= 0 ? y / d_->style.LineHeight() : -1 - (-y - 1) / d_->style.LineHeight();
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

void TextView::resizeEvent(QResizeEvent* event) {
    d_->Guard([&] {
        // A caret in sight stays in sight, whatever the rows become.
        const bool caretShown = d_->RowY(d_->caret).has_value();
        QAbstractScrollArea::resizeEvent(event);
        const std::size_t top = d_->top;
        d_->SetLayoutMetrics(d_->layout.Advances());
        // The old top may now lie inside a row, so it moves to the start of the row that holds it.
        d_->top = d_->layout.RowAt(top).start;
        d_->UpdateScrollBar();
        if (caretShown)
            d_->EnsureCaretVisible();
        viewport()->update();
    });
}

void TextView::scrollContentsBy(int, int) {
    // No pixels are shifted by the distances given; the whole viewport is painted again from top.
    viewport()->update();
}

void TextView::changeEvent(QEvent* event) {
    d_->Guard([&] {
        QAbstractScrollArea::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            d_->UpdateStyle();
            d_->top = d_->layout.RowAt(d_->top).start;
            d_->UpdateScrollBar();
            viewport()->update();
        } else if (event->type() == QEvent::PaletteChange) {
            viewport()->update();
        }
    });
}

void TextView::Impl::Zoom(int steps) {
    // The base size is taken only on leaving step 0, so later zooms start from the same size and
    // rounding does not add up.
    if (zoomSteps == 0 && steps != 0) {
        const QFontInfo shown(q->font());
        unzoomedPixels = shown.pixelSize();
    }
    if (unzoomedPixels <= 0)
        return;
    steps = std::clamp(steps, -5, 20);
    // From 16 pixels, 3 steps give 22.78, rounded to 23; from 8 pixels, -5 steps give 4.4, raised
    // to 6.
    const int pixels =
        std::max(6, static_cast<int>(std::lround(unzoomedPixels * std::pow(1.125, steps))));
    QFont font = q->font();
    font.setPixelSize(pixels);
    zoomSteps = steps;
    q->setFont(font); // new rows, through the font's change
    EnsureCaretVisible();
}

void TextView::Zoom(int steps) {
    d_->Guard([&] { d_->Zoom(steps); });
}

int TextView::ZoomSteps() const {
    return d_->zoomSteps;
}

} // namespace textview

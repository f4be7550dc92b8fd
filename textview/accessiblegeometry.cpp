// The view's geometry as screen readers ask for it, in screen coordinates:
// where a character is drawn (or would be, out of sight), which character a
// point is on, and scrolling a stretch into sight.
#include "textview/accessibleboundary.h"
#include "textview/textaccessible.h"
#include "textview/textview.h"

#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <functional>

namespace textview {

QRect TextViewAccessible::characterRect(int offset) const {
    return Guarded<QRect>([&]() -> QRect {
        if (offset < 0 || static_cast<std::size_t>(offset) > View()->Size())
            return QRect();
        // Out of sight, a character is above or below the viewport, where it
        // would be: a screen reader's flat review stops at the screen's edge.
        const QRect rect = View()->CharacterBox(static_cast<std::size_t>(offset));
        return rect.translated(View()->viewport()->mapToGlobal(QPoint(0, 0)));
    });
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const {
    return Guarded<int>([&]() -> int {
        const QPoint local = View()->viewport()->mapFromGlobal(point);
        if (!View()->viewport()->rect().contains(local))
            return -1;
        // The view answers with the caret's place nearest the point, which is
        // after the character when the point is in its right half.
        std::size_t offset = View()->OffsetAt(local);
        if (offset > 0 && View()->CharacterRect(offset - 1).contains(local))
            --offset;
        return ToInt(offset);
    });
}

namespace {

// Moves `bar` the least that brings a stretch into the viewport along its
// axis. `near` and `far` say where the stretch's ends are drawn at the bar's
// current value; whatever unit the bar counts in, the ends move against it.
void BringIntoSight(QScrollBar* bar, int length, const std::function<int()>& near,
                    const std::function<int()>& far) {
    const auto at = [&](int value, const std::function<int()>& end) {
        bar->setValue(value);
        return end();
    };
    if (near() < 0) {
        // The largest value that shows the near end at the start.
        int low = bar->minimum(), high = bar->value();
        while (low < high) {
            const int middle = low + (high - low + 1) / 2;
            if (at(middle, near) >= 0)
                low = middle;
            else
                high = middle - 1;
        }
        bar->setValue(low);
    } else if (far() > length) {
        // The smallest value that shows the far end, but never past the near.
        int low = bar->value(), high = bar->maximum();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (at(middle, far) <= length || at(middle, near) < 0)
                high = middle;
            else
                low = middle + 1;
        }
        bar->setValue(low);
        if (near() < 0)
            BringIntoSight(bar, length, near, far);
    }
}

} // namespace

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex) {
    Guarded([&] {
        TextView* view = View();
        const std::size_t size = view->Size();
        if (startIndex < 0 || endIndex < startIndex || static_cast<std::size_t>(startIndex) > size)
            return;
        const std::size_t from = static_cast<std::size_t>(startIndex);
        const std::size_t to = std::min<std::size_t>(endIndex, size);
        const std::size_t last = to > from ? to - 1 : from;
        // The view has rects only for the rows in sight; an end out of sight is
        // far above or far below them.
        const int height = view->viewport()->height();
        const auto place = [view, height](std::size_t offset, bool bottom) {
            const QRect rect = view->CharacterRect(offset);
            if (!rect.isNull())
                return bottom ? rect.bottom() + 1 : rect.top();
            return offset < view->OffsetAt(QPoint(0, height / 2)) ? INT_MIN / 2 : INT_MAX / 2;
        };
        // The view scrolls to its caret by itself and wraps every row; this moves
        // only the vertical bar, so the caret stays where the user left it.
        BringIntoSight(
            view->verticalScrollBar(), height, [&] { return place(from, false); },
            [&] { return place(last, true); });
    });
}

} // namespace textview

// Memo1's class, and what both it and a bare QPlainTextEdit offer. The
// benchmark touches the text area only through the bytes, the caret moves,
// the edit commands, the scroll bar and events sent to it, so that it
// measures any text area the window is built with.
#pragma once

#include "textview/textview.h"
#include "windows/encrypt.h"

#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QWidget>

#include <type_traits>

namespace bench {

using Memo = std::remove_pointer_t<decltype(TForm1::Memo1)>;

enum class Where { Start, Middle, End };

// The caret to the start or the end of the text, on either kind of area.
template <class Edit> void MoveCaretTo(Edit& edit, bool end) {
    if constexpr (std::is_same_v<Edit, Memo>)
        edit.MoveCaret(end ? textview::Motion::End : textview::Motion::Start);
    else
        edit.moveCursor(end ? QTextCursor::End : QTextCursor::Start);
}

// The caret at the start, at the end, or clicked into the middle row of a
// view scrolled halfway down.
template <class Edit> void PlaceCaret(Edit& edit, Where where) {
    if (where == Where::Start) {
        MoveCaretTo(edit, false);
    } else if (where == Where::End) {
        MoveCaretTo(edit, true);
    } else {
        QScrollBar* bar = edit.verticalScrollBar();
        bar->setValue(bar->minimum() + (bar->maximum() - bar->minimum()) / 2);
        QCoreApplication::processEvents();
        QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier,
                          edit.viewport()->rect().center());
    }
}

} // namespace bench

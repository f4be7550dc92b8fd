// Memo1's class, and what both it and a bare QPlainTextEdit offer. The
// benchmark touches the text area only through the bytes, the caret moves,
// the edit commands, the scroll bar and events sent to it, so that it
// measures any text area the window is built with.
#pragma once

#include "windows/encrypt.h"
#include "textview/textview.h"

#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QWidget>

#include <type_traits>

namespace bench {

using Memo = std::remove_pointer_t<decltype(TForm1::Memo1)>;

enum class Where { Start, Middle, End };

// The caret at the start, at the end, or clicked into the middle row of a
// view scrolled halfway down.
template <class Edit> void PlaceCaret(Edit& edit, Where where) {
    if (where == Where::Start) {
        edit.moveCursor(QTextCursor::Start);
    } else if (where == Where::End) {
        edit.moveCursor(QTextCursor::End);
    } else {
        QScrollBar* bar = edit.verticalScrollBar();
        bar->setValue(bar->minimum() + (bar->maximum() - bar->minimum()) / 2);
        QCoreApplication::processEvents();
        QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier,
                          edit.viewport()->rect().center());
    }
}

} // namespace bench

// What a user gets from the text area, through the real main window: the
// caret and its moves, selection by keys and mouse, editing and its history,
// the context menu, drag and drop, input methods, scrolling and painting.
#include "fixture.h"

#include "textview/clipboardformats.h"
#include "textview/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace windows_test;

// The tables below hold keys as values of type Qt::Key, and QTest keeps table values by metatype,
// so the type is declared as one here.
Q_DECLARE_METATYPE(Qt::Key)

class TextViewTest : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs slots by name: a slot ending in _data fills a table, and the slot without that
    // ending then runs once for each row of it. Renaming one means renaming the other.
    void moves_data();
    void moves();
    void upAndDownKeepTheColumn();
    void rowKeysOnAWrappedLine();
    void pageKeysScroll();
    void edits_data();
    void edits();
    void undoGoesByWords();
    void mouseSelects();
    void contextMenu();
    void dropFromAnotherProgram();
    void dropOfOwnBytesKeepsThem();
    void inputMethod();
    void wheelScrollsByRows();
    void marksAreDrawn();
    void blinkRepaintsTheCaretOnly();
};

namespace {

textview::TextView* View(Windows& w) {
    return w.form.Memo1;
}

// Gives a point in viewport coordinates, one pixel in from the left edge of the character at
// `offset` and halfway down its row. A click or drop there resolves to the place before that
// character, not to a neighbour across the border.
QPoint PointOf(textview::TextView* view, std::size_t offset) {
    return view->CharacterRect(offset).topLeft() +
           QPoint(1, view->CharacterRect(offset).height() / 2);
}

} // namespace

// Each row gives a text, the caret's place before the key, the key, and the anchor and caret
// expected after it. All places are byte offsets, so CR LF counts as two although the caret passes
// it in one step. Anchor and caret are equal when nothing is selected.
void TextViewTest::moves_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // Offset 2 is before the CR and offset 4 is before the "c". Stopping at 3 would leave the
    // caret between the two bytes of one line break.
    QTest::newRow("Right steps over a line break")
        << QByteArray("ab\r\ncd") << 2 << Qt::Key_Right << none << 4 << 4;
    QTest::newRow("Left steps back over it")
        << QByteArray("ab\r\ncd") << 4 << Qt::Key_Left << none << 2 << 2;
    QTest::newRow("a lone LF is one character")
        << QByteArray("a\nb") << 1 << Qt::Key_Right << none << 2 << 2;
    QTest::newRow("Shift+Right selects")
        << QByteArray("abc") << 0 << Qt::Key_Right << shift << 0 << 1;
    // The caret goes from 1 to 3 in one key, so a selection cannot take the CR without its LF.
    QTest::newRow("Shift+Right selects a line break whole")
        << QByteArray("a\r\nb") << 1 << Qt::Key_Right << shift << 1 << 3;
    QTest::newRow("Ctrl+Right to the next word")
        << QByteArray("one two three") << 0 << Qt::Key_Right << ctrl << 4 << 4;
    // The text is 13 bytes long, so the caret starts at its very end, and 8 is where "three"
    // begins.
    QTest::newRow("Ctrl+Left to the word's start")
        << QByteArray("one two three") << 13 << Qt::Key_Left << ctrl << 8 << 8;
    // The anchor stays at 7, where the selection began, and only the caret moves back to 4. The
    // selection runs backwards, with the caret below the anchor.
    QTest::newRow("Ctrl+Shift+Left selects the word")
        << QByteArray("one two") << 7 << Qt::Key_Left << (ctrl | shift) << 7 << 4;
    // The second line begins at 4, after two letters and the two bytes of the break. Home from 7
    // therefore gives 4, not 0, and in the next row End gives 8, the size of the text.
    QTest::newRow("Home") << QByteArray("ab\r\ncdef") << 7 << Qt::Key_Home << none << 4 << 4;
    QTest::newRow("End") << QByteArray("ab\r\ncdef") << 4 << Qt::Key_End << none << 8 << 8;
    QTest::newRow("End of a line before a break")
        << QByteArray("ab\r\ncd") << 0 << Qt::Key_End << none << 2 << 2;
    QTest::newRow("Ctrl+End") << QByteArray("ab\r\ncd") << 0 << Qt::Key_End << ctrl << 6 << 6;
    QTest::newRow("Ctrl+Shift+Home")
        << QByteArray("ab\r\ncd") << 5 << Qt::Key_Home << (ctrl | shift) << 5 << 0;
    // Without Shift the caret keeps its place when there is no row above. With Shift the same key
    // selects back to the start, which upAndDownKeepTheColumn checks.
    QTest::newRow("Up on the first row stays")
        << QByteArray("abc") << 2 << Qt::Key_Up << none << 2 << 2;
}

void TextViewTest::moves() {
    QFETCH(QByteArray, text);
    QFETCH(int, from);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    // Every row of the table gets a new window, so no caret, history or modified state carries
    // over from the row before.
    Windows w;
    w.form.SetMemoText(FromQt(text));
    // SetCaret leaves nothing selected, so the anchor starts at the same place, and any distance
    // between the two afterwards comes from the key.
    View(w)->SetCaret(static_cast<std::size_t>(from));
    QTest::keyClick(View(w), key, modifiers);
    QCOMPARE(View(w)->Anchor(), static_cast<std::size_t>(anchor));
    QCOMPARE(View(w)->Caret(), static_cast<std::size_t>(caret));
    // Moving and selecting must leave the bytes alone and must not mark the text as modified. The
    // second check also relies on SetMemoText not marking it.
    QCOMPARE(w.form.MemoText(), FromQt(text));
    QVERIFY(!w.Modified());
}

void TextViewTest::upAndDownKeepTheColumn() {
    Windows w;
    w.form.SetMemoText("abcdef\r\nab\r\nabcdef");
    // The lines begin at 0, 8 and 12, and the text is 18 bytes long. Column 5 does not exist in
    // "ab", so Down stops at 8 + 2 = 10. The next Down gives 12 + 5 = 17, which needs the wanted
    // column remembered apart from the caret's own place.
    View(w)->SetCaret(5);
    QTest::keyClick(View(w), Qt::Key_Down);
    QCOMPARE(View(w)->Caret(), std::size_t(10)); // the short line's end
    QTest::keyClick(View(w), Qt::Key_Down);
    QCOMPARE(View(w)->Caret(), std::size_t(17)); // back in the column it started from
    // With Shift only the caret goes up, to the short line's end at 10 again, while the anchor
    // stays at 17.
    QTest::keyClick(View(w), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(View(w)->Anchor(), std::size_t(17));
    QCOMPARE(View(w)->Caret(), std::size_t(10));

    // On the last row Down stays, Shift+Down selects on to the end; on the
    // first row Shift+Up selects back to the start.
    View(w)->SetCaret(16);
    // Offset 16 is column 4 of the last line, two bytes short of the end at 18, so a caret that
    // jumped to the end would show.
    QTest::keyClick(View(w), Qt::Key_Down);
    QCOMPARE(View(w)->Caret(), std::size_t(16));
    QTest::keyClick(View(w), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(View(w)->Anchor(), std::size_t(16));
    QCOMPARE(View(w)->Caret(), std::size_t(18));
    View(w)->SetCaret(2);
    QTest::keyClick(View(w), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(View(w)->Anchor(), std::size_t(2));
    QCOMPARE(View(w)->Caret(), std::size_t(0));
}

void TextViewTest::rowKeysOnAWrappedLine() {
    Windows w;
    const std::string text(3000, '4');
    w.form.SetMemoText(text);
    // RowAround gives a row's start and its end, the end being the offset just past the row.
    const auto first = View(w)->RowAround(0);
    // The rest of the test needs a line that really wraps. If the whole text fitted in one row
    // there would be no second row to move in.
    QVERIFY(first.second < text.size());
    View(w)->SetCaret(first.second + 3); // in the second row
    QTest::keyClick(View(w), Qt::Key_Home);
    QCOMPARE(View(w)->Caret(), first.second);
    QTest::keyClick(View(w), Qt::Key_End);
    // The offset where the first row ends is the one where the second begins, and RowAround
    // answers for the row that begins there.
    const auto second = View(w)->RowAround(first.second);
    // A row broken inside a word ends where the next row begins.
    QCOMPARE(View(w)->Caret(), second.second);
    QTest::keyClick(View(w), Qt::Key_Up);
    // This compares the start and end of the row the caret is on. It tells which row Up reached,
    // not which column.
    QCOMPARE(View(w)->RowAround(View(w)->Caret()), second);

    // A row broken at a space ends before that space, on the row.
    std::string prose;
    while (prose.size() < 3000)
        prose += "word ";
    w.form.SetMemoText(prose);
    const auto row = View(w)->RowAround(0);
    QVERIFY(row.second < prose.size());
    // The space at the break still belongs to the row it ends, so the row's last byte is that
    // space.
    QCOMPARE(prose[row.second - 1], ' ');
    QTest::keyClick(View(w), Qt::Key_End);
    // Offset row.second already belongs to the next row. End stops one byte earlier, before the
    // space, so the caret's offset still names this row, as the next check confirms.
    QCOMPARE(View(w)->Caret(), row.second - 1);
    QCOMPARE(View(w)->RowAround(View(w)->Caret()), row);
}

void TextViewTest::pageKeysScroll() {
    Windows w;
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    w.form.SetMemoText(text);
    QScrollBar* bar = View(w)->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    // The line the caret is on; it stays at the start of its line here.
    const auto line = [&] {
        const std::size_t caret = View(w)->Caret();
        return std::count(text.begin(), text.begin() + std::ptrdiff_t(caret), '\n');
    };
    // The caret's place and height are taken before any key, while the view is at the top. The
    // later checks of its place on the screen are measured from these.
    const int top = View(w)->CaretRect().top();
    const int row = View(w)->CaretRect().height();
    // A page down from the top takes the caret a row further than the view
    // (the first row sits a margin low); from then on the caret keeps its
    // place on the screen, and a page up to the top goes a row further too.
    QTest::keyClick(View(w), Qt::Key_PageDown);
    const std::ptrdiff_t page = line() - 1;
    QVERIFY(page > 2);
    QCOMPARE(View(w)->CaretRect().top(), top + row);
    QTest::keyClick(View(w), Qt::Key_PageDown);
    QCOMPARE(line(), 2 * page + 1);
    QCOMPARE(View(w)->CaretRect().top(), top + row);
    QTest::keyClick(View(w), Qt::Key_PageUp);
    QCOMPARE(line(), page + 1);
    QTest::keyClick(View(w), Qt::Key_PageUp);
    QCOMPARE(line(), 0);
    QCOMPARE(bar->value(), 0);

    QTest::keyClick(View(w), Qt::Key_PageDown);
    const std::size_t afterOne = View(w)->Caret();
    QVERIFY(afterOne > 0);
    QVERIFY(bar->value() > 0);
    QVERIFY(View(w)->viewport()->rect().contains(View(w)->CaretRect()));
    QTest::keyClick(View(w), Qt::Key_PageDown, Qt::ShiftModifier);
    // The anchor stays where the plain Page Down left the caret, so Shift selects exactly the page
    // that was passed over.
    QCOMPARE(View(w)->Anchor(), afterOne);
    QVERIFY(View(w)->Caret() > afterOne);
    QTest::keyClick(View(w), Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End must bring the bar to its very end, so that the Page Up after it can be seen to
    // move the bar away from there.
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(View(w), Qt::Key_PageUp);
    QVERIFY(View(w)->viewport()->rect().contains(View(w)->CaretRect()));
    QVERIFY(bar->value() < bar->maximum());
}

// Each row gives a text, a selection as anchor and caret, a key, and the text and caret expected
// after it. Equal anchor and caret mean a bare caret with nothing selected.
void TextViewTest::edits_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("caretAfter");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Backspace takes a line break whole")
        << QByteArray("a\r\nb") << 3 << 3 << Qt::Key_Backspace << none << QByteArray("ab") << 1;
    QTest::newRow("Delete takes a line break whole")
        << QByteArray("a\r\nb") << 1 << 1 << Qt::Key_Delete << none << QByteArray("ab") << 1;
    QTest::newRow("Backspace takes a lone LF alone")
        << QByteArray("a\nb") << 2 << 2 << Qt::Key_Backspace << none << QByteArray("ab") << 1;
    // The bytes are "a", CR, CR, LF, "b". Backspace at 4 takes the pair at 2 and 3, which is a
    // line break, and leaves the CR at 1 as a character of its own, with the caret after it at 2.
    QTest::newRow("Backspace of CR CR LF leaves the lone CR")
        << QByteArray("a\r\r\nb") << 4 << 4 << Qt::Key_Backspace << none << QByteArray("a\rb") << 2;
    // The break adds two bytes, so the caret goes from 1 to 3.
    QTest::newRow("Enter is CR LF")
        << QByteArray("ab") << 1 << 1 << Qt::Key_Return << none << QByteArray("a\r\nb") << 3;
    QTest::newRow("Shift+Enter is CR LF too")
        << QByteArray("ab") << 1 << 1 << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier)
        << QByteArray("a\r\nb") << 3;
    QTest::newRow("typing over a selection")
        << QByteArray("abcd") << 1 << 3 << Qt::Key_X << none << QByteArray("axd") << 2;
    // The selection is made backwards, anchor 3 and caret 1. Its direction must not matter: the
    // bytes at 1 and 2 go and the caret ends at the lower end.
    QTest::newRow("Delete of a selection")
        << QByteArray("abcd") << 3 << 1 << Qt::Key_Delete << none << QByteArray("ad") << 1;
    // Only "two" goes. The space before it stays, so the caret ends at 4, the new end of the text.
    QTest::newRow("Ctrl+Backspace takes the word")
        << QByteArray("one two") << 7 << 7 << Qt::Key_Backspace
        << Qt::KeyboardModifiers(Qt::ControlModifier) << QByteArray("one ") << 4;
    // Forwards, the word goes together with the space after it, up to where the next word begins.
    QTest::newRow("Ctrl+Delete takes the word")
        << QByteArray("one two") << 0 << 0 << Qt::Key_Delete
        << Qt::KeyboardModifiers(Qt::ControlModifier) << QByteArray("two") << 0;
}

void TextViewTest::edits() {
    QFETCH(QByteArray, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QByteArray, after);
    QFETCH(int, caretAfter);
    Windows w;
    w.form.SetMemoText(FromQt(text));
    View(w)->SetSelection(static_cast<std::size_t>(anchor), static_cast<std::size_t>(caret));
    QTest::keyClick(View(w), key, modifiers);
    QCOMPARE(w.form.MemoText(), FromQt(after));
    QCOMPARE(View(w)->Caret(), static_cast<std::size_t>(caretAfter));
    QVERIFY(w.Modified());
    // Each of these is one step of Undo, which gives the text back.
    QTest::keyClick(View(w), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), FromQt(text));
}

// Typing is grouped into steps that end after a space, here "hello ", "brave " and "world". Both
// Ctrl+Y and Ctrl+Shift+Z redo one such step.
void TextViewTest::undoGoesByWords() {
    Windows w;
    w.TypeText(QStringLiteral("hello brave world"));
    QTest::keyClick(View(w), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), std::string("hello brave "));
    QTest::keyClick(View(w), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), std::string("hello "));
    QTest::keyClick(View(w), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), std::string("hello brave "));
    QTest::keyClick(View(w), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.form.MemoText(), std::string("hello brave world"));
    QVERIFY(!View(w)->IsRedoAvailable());
    // Undo all the way, then an edit: nothing is left to redo.
    for (int i = 0; i < 3; ++i)
        View(w)->undo();
    // Three calls are enough because the typed text is three steps. They leave steps that could be
    // redone, which the next typed character must drop.
    QCOMPARE(w.form.MemoText(), std::string());
    w.TypeText(QStringLiteral("x"));
    QVERIFY(!View(w)->IsRedoAvailable());
}

void TextViewTest::mouseSelects() {
    Windows w;
    // "beta" begins at 6, "gamma" at 11 and the second line at 18, after the two bytes of the
    // break. The points below are given by these offsets.
    w.form.SetMemoText("alpha beta gamma\r\ndelta");
    textview::TextView* view = View(w);
    QWidget* port = view->viewport();
    QTest::mouseClick(port, Qt::LeftButton, {}, PointOf(view, 6));
    QCOMPARE(view->Caret(), std::size_t(6));
    QVERIFY(!view->HasSelection());
    // A click with Shift moves only the caret, so the selection runs from the earlier click at 6
    // to this one at 11.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, PointOf(view, 11));
    QCOMPARE(view->Anchor(), std::size_t(6));
    QCOMPARE(view->Caret(), std::size_t(11));

    // Press and drag.
    QTest::mousePress(port, Qt::LeftButton, {}, PointOf(view, 0));
    // A mouse move names no button of its own, hence NoButton, but lists the left one as held
    // down. The drag ends at 20, so it takes 16 bytes of the first line, the break's two and "de".
    QMouseEvent move(QEvent::MouseMove, PointOf(view, 20), port->mapToGlobal(PointOf(view, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, {}, PointOf(view, 20));
    QCOMPARE(view->SelectedBytes(), std::string("alpha beta gamma\r\nde"));

    // A double click takes the word.
    QTest::mouseDClick(port, Qt::LeftButton, {}, PointOf(view, 8));
    QCOMPARE(view->SelectedBytes(), std::string("beta"));
    // A third click takes the line and its line break.
    QTest::mousePress(port, Qt::LeftButton, {}, PointOf(view, 8));
    QTest::mouseRelease(port, Qt::LeftButton, {}, PointOf(view, 8));
    QCOMPARE(view->SelectedBytes(), std::string("alpha beta gamma\r\n"));
    QVERIFY(!w.Modified());

    // The X primary selection follows, where the platform has one.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("beta"));
}

void TextViewTest::contextMenu() {
    Windows w;
    w.form.SetMemoText("some text");
    textview::TextView* view = View(w);
    view->SetSelection(0, 4);
    QStringList captions;
    // The menu runs its own event loop while sendEvent below is still waiting. The timer has to be
    // set before that, as it fires inside that loop and works the menu from there.
    QTimer::singleShot(0, [&] {
        // If no menu is open the function returns with the captions still empty, and the
        // comparison after the event fails instead of a null pointer being used.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                captions << action->text().remove(u'&');
        // The captions are all read before Delete is triggered, so what the action does to the
        // text cannot change the list that is compared.
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Delete"))
                action->trigger();
        // Closing the menu ends its loop, which lets sendEvent return and the checks run.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, PointOf(view, 2),
                            view->viewport()->mapToGlobal(PointOf(view, 2)));
    QApplication::sendEvent(view->viewport(), &event);
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Undo"), QStringLiteral("Redo"), QStringLiteral("Cut"),
                          QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Delete"),
                          QStringLiteral("Select All"), QStringLiteral("Find..."),
                          QStringLiteral("Replace...")}));
    // Delete took the selected bytes 0 to 4, "some", and left the space after them.
    QCOMPARE(w.form.MemoText(), std::string(" text"));
    QVERIFY(w.Modified());
}

void TextViewTest::dropFromAnotherProgram() {
    Windows w;
    w.form.SetMemoText("ab");
    textview::TextView* view = View(w);
    QMimeData mime;
    // The text has a bare LF and a letter outside the memo's one-byte characters. The LF comes in
    // as CR LF and the letter as "?", so dropping between "a" and "b" gives "ax", a line break and
    // "y?b".
    mime.setText(QStringLiteral("x\ny\u03a9"));
    const QPoint at = PointOf(view, 1);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent over(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &over);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    QCOMPARE(w.form.MemoText(), std::string("ax\r\ny?b"));
    QVERIFY(w.Modified());
}

void TextViewTest::dropOfOwnBytesKeepsThem() {
    Windows w;
    w.form.SetMemoText("a\nb\rc");
    textview::TextView* view = View(w);
    // The data covers all five bytes, the lone LF and lone CR among them, and the caller owns it.
    std::unique_ptr<QMimeData> mime(view->CreateMimeData(0, 5));
    // The text is replaced before the drop, so what comes in can only be the bytes the data was
    // made from.
    w.form.SetMemoText("[]");
    const QPoint at = PointOf(view, 1);
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent over(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &over);
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    // The lone LF and CR arrive unchanged, unlike the LF in plain text from elsewhere, which
    // becomes CR LF.
    QCOMPARE(w.form.MemoText(), std::string("[a\nb\rc]"));
    // The caret ends after what came in, nothing selected.
    QVERIFY(!view->HasSelection());
    // The drop was at 1 and brought five bytes, so the caret is at 6. One Undo then takes the
    // whole drop back.
    QCOMPARE(view->Caret(), std::size_t(6));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), std::string("[]"));
}

void TextViewTest::inputMethod() {
    Windows w;
    w.form.SetMemoText("ab");
    textview::TextView* view = View(w);
    view->SetCaret(1);
    // An accent waiting for its letter, as a dead key gives it. The commit further down replaces
    // it with the finished letter.
    QInputMethodEvent preedit(QStringLiteral("\u00b4"), {});
    QApplication::sendEvent(view, &preedit);
    // The pre-edit is shown, not yet part of the text.
    QCOMPARE(w.form.MemoText(), std::string("ab"));
    QVERIFY(!w.Modified());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00e9"));
    QApplication::sendEvent(view, &commit);
    // The letter becomes the single byte E9. The literal is in two pieces because "b" is also a
    // hexadecimal digit and would otherwise be read as part of the escape.
    QCOMPARE(w.form.MemoText(), std::string("a\xE9"
                                            "b"));
    QVERIFY(w.Modified());
    const QRectF rect =
        static_cast<QWidget*>(view)->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    QVERIFY(rect.isValid());
    QCOMPARE(static_cast<QWidget*>(view)->inputMethodQuery(Qt::ImSurroundingText).toString(),
             QStringLiteral("a\u00e9b"));
    // The input method is told the text and the caret in characters of a QString. The caret is at
    // 2, after "a" and the committed letter.
    QCOMPARE(static_cast<QWidget*>(view)->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
}

void TextViewTest::wheelScrollsByRows() {
    Windows w;
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "row " + std::to_string(i) + "\r\n";
    w.form.SetMemoText(text);
    textview::TextView* view = View(w);
    QVERIFY(view->verticalScrollBar()->isVisible());
    const QPoint middle = view->viewport()->rect().center();
    // A delta of -120 is one notch of an ordinary wheel, turned towards the user.
    QWheelEvent wheel(middle, view->viewport()->mapToGlobal(middle), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    const std::size_t top = view->OffsetAt(QPoint(5, 5));
    // One notch scrolls by the number of rows set for the application. With 3 rows the top is "row
    // 3", at 3 times 7 bytes = 21. The search finds it before "row 30", which comes later in the
    // text.
    QCOMPARE(top, text.find("row " + std::to_string(QApplication::wheelScrollLines())));
    QVERIFY(view->verticalScrollBar()->value() > 0);
    // The caret stays where it was.
    QCOMPARE(view->Caret(), std::size_t(0));
}

void TextViewTest::marksAreDrawn() {
    Windows w;
    textview::TextView* view = View(w);
    // Each mark alone in the text, drawn by the view: the cell it takes has
    // ink, and the two marks and a control character all look different.
    auto cell = [&](const std::string& text) {
        w.form.SetMemoText(text);
        // Without focus there is no caret to be painted into the cell and counted as ink.
        view->clearFocus();
        QImage image = view->viewport()->grab().toImage();
        const QRect rect = view->CharacterRect(0);
        return image.copy(rect);
    };
    auto ink = [](const QImage& image) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 160;
        return dark;
    };
    const QImage lf = cell("\n");
    const QImage cr = cell("\r");
    const QImage control = cell("\x01");
    QVERIFY2(ink(lf) > 2, "no mark for a lone LF");
    QVERIFY2(ink(cr) > 2, "no mark for a lone CR");
    QVERIFY(lf != cr);
    QVERIFY(lf != control && cr != control);
    // The last cell drawn held the control character, and the text still holds just that byte: the
    // mark is only in the painting.
    QCOMPARE(w.form.MemoText(), std::string("\x01"));
}

void TextViewTest::blinkRepaintsTheCaretOnly() {
    Windows w;
    // One very long line fills the view, so a blink that repainted its row or the whole viewport
    // would give a rectangle far larger than the caret.
    w.form.SetMemoText(std::string(200'000, '8'));
    textview::TextView* view = View(w);
    view->setFocus();
    // Lets the paints that come from setting the text and the focus happen before the watch
    // begins, as they are larger than a blink's.
    QTest::qWait(50);
    struct Watch : QObject {
        QList<QRect> rects;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                rects << static_cast<QPaintEvent*>(event)->rect();
            // Returning false passes the event on, so the viewport still paints while it is
            // watched.
            return false;
        }
    } watch;
    view->viewport()->installEventFilter(&watch);
    // The flash time covers the caret going and coming back, so twice that leaves room for several
    // blinks.
    QTest::qWait(QGuiApplication::styleHints()->cursorFlashTime() * 2);
    view->viewport()->removeEventFilter(&watch);
    // A flash time of zero or less means a caret that stays lit. No paint is then expected, and
    // the check that some were seen would fail for no reason.
    if (QGuiApplication::styleHints()->cursorFlashTime() <= 0)
        QSKIP("the caret does not blink here");
    QVERIFY(!watch.rects.isEmpty());
    for (const QRect& rect : watch.rects)
        QVERIFY2(
            rect.height() <= view->CaretRect().height() && rect.width() < 10,
            qPrintable(
                QStringLiteral("a blink repainted %1x%2").arg(rect.width()).arg(rect.height())));
}

// Makes the main function that runs the slots. The class is declared in this source file, so its
// moc output has to be included after it.
QTEST_MAIN(TextViewTest)
#include "textview_test.moc"

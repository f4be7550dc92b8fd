// The text area under X11's key bindings and primary selection, against what
// the QPlainTextEdit-based area did there: the moves and edits of its keys,
// the steps of Undo, and what another program gets from the primary
// selection. Run on the xcb platform under Xvfb.
#include "fixture.h"

#include "cipher/message.h"
#include "textview/codepage.h"
#include "textview/textview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>

using namespace windows_test;

Q_DECLARE_METATYPE(Qt::Key)

class TextViewX11Test : public QObject {
    Q_OBJECT
private slots:
    void primarySelectionKeepsWhatWasSelected_data();
    void primarySelectionKeepsWhatWasSelected();
    void deleteToEndOfLine_data();
    void deleteToEndOfLine();
    void wordKeys_data();
    void wordKeys();
    void undoSteps_data();
    void undoSteps();
    void endOfARowBrokenInsideAWord();
    void rowsBreakWhereQtTextLayoutBreaks_data();
    void rowsBreakWhereQtTextLayoutBreaks();
    void rowsOfEveryLengthAroundTheWidth();
    void doubleClickSelects_data();
    void doubleClickSelects();
    void mouseBelowTheLastLineGoesToTheEnd();
    void dragAboveTheFirstLineGoesToTheStart();
    void doubleClickThenDragExtendsByWords_data();
    void doubleClickThenDragExtendsByWords();
    void dropLeavesTheCaretAfterTheText();
    void movedCaretLeavesNoMark();
    void editsLeaveTheScreenAsAWholePaintWould();
    void draggedThumbLeavesTheBarAsAWholePaintWould();
    void ctrlYRedoes();
};

namespace {

textview::TextView* View(Windows& w) {
    return w.form.Memo1;
}

// The first key of a standard binding, or none where the platform has none.
QKeyCombination KeyOf(QKeySequence::StandardKey key) {
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    return bindings.isEmpty() ? QKeyCombination() : bindings.first()[0];
}

void Press(QWidget* widget, QKeyCombination key) {
    QTest::keyClick(widget, key.key(), key.keyboardModifiers());
}

QPoint Middle(textview::TextView* view, std::size_t offset) {
    return view->CharacterRect(offset).center();
}

} // namespace

// Selecting hands the selected text to other programs; it stays theirs to
// paste after the text changes, as with any X11 text field.
void TextViewX11Test::primarySelectionKeepsWhatWasSelected_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Qt::Key>("selectKey");
    QTest::addColumn<Qt::KeyboardModifiers>("selectModifiers");
    QTest::addColumn<Qt::Key>("editKey");
    QTest::addColumn<QString>("selected");
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    QTest::newRow("Shift+Home, then typing over it")
        << QStringLiteral("abc def") << Qt::Key_Home << shift << Qt::Key_X
        << QStringLiteral("abc def");
    QTest::newRow("Shift+Left, then Backspace") << QStringLiteral("abcdef") << Qt::Key_Left << shift
                                                << Qt::Key_Backspace << QStringLiteral("f");
    QTest::newRow("Ctrl+A, then Delete")
        << QStringLiteral("abc\ndef") << Qt::Key_A << Qt::KeyboardModifiers(Qt::ControlModifier)
        << Qt::Key_Delete << QStringLiteral("abc\ndef");
}

void TextViewX11Test::primarySelectionKeepsWhatWasSelected() {
    QFETCH(QString, typed);
    QFETCH(Qt::Key, selectKey);
    QFETCH(Qt::KeyboardModifiers, selectModifiers);
    QFETCH(Qt::Key, editKey);
    QFETCH(QString, selected);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("the platform has no primary selection");
    Windows w;
    w.TypeText(typed);
    QTest::keyClick(View(w), selectKey, selectModifiers);
    QCOMPARE(clipboard->text(QClipboard::Selection), selected);
    QTest::keyClick(View(w), editKey);
    QCOMPARE(clipboard->text(QClipboard::Selection), selected);
}

// X11's Ctrl+K: from the caret to the end of its line, never the line break.
void TextViewX11Test::deleteToEndOfLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("mid-line") << QByteArray("abc def\r\nghi") << 1 << QByteArray("a\r\nghi");
    QTest::newRow("before the last character")
        << QByteArray("abc def\r\nghi") << 6 << QByteArray("abc de\r\nghi");
    QTest::newRow("at the line's end") << QByteArray("abc\r\nghi") << 3 << QByteArray("abc\r\nghi");
    QTest::newRow("last line") << QByteArray("abc\r\nghi") << 5 << QByteArray("abc\r\n");
}

void TextViewX11Test::deleteToEndOfLine() {
    QFETCH(QByteArray, text);
    QFETCH(int, caret);
    QFETCH(QByteArray, after);
    const QKeyCombination key = KeyOf(QKeySequence::DeleteEndOfLine);
    if (key == QKeyCombination())
        QSKIP("the platform binds no key to delete to the end of the line");
    Windows w;
    w.form.SetMemoText(FromQt(text));
    View(w)->SetCaret(static_cast<std::size_t>(caret));
    Press(View(w), key);
    QCOMPARE(w.form.MemoText(), FromQt(after));
    QCOMPARE(View(w)->Caret(), static_cast<std::size_t>(caret));
}

// A run of punctuation is a word of its own, and a word's move takes the
// spaces after it; a line's start and end are stops.
void TextViewX11Test::wordKeys_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("caretAfter");
    const QByteArray prose("foo, bar.baz qux");
    QTest::newRow("Ctrl+Right stops before a comma") << prose << 0 << Qt::Key_Right << prose << 3;
    QTest::newRow("Ctrl+Right over the comma and the space")
        << prose << 3 << Qt::Key_Right << prose << 5;
    QTest::newRow("Ctrl+Right stops before a full stop")
        << prose << 5 << Qt::Key_Right << prose << 8;
    QTest::newRow("Ctrl+Right stops at the end of a line")
        << QByteArray("foo  \r\n  bar") << 0 << Qt::Key_Right << QByteArray("foo  \r\n  bar") << 5;
    QTest::newRow("Ctrl+Right from a line's end to the next line's start")
        << QByteArray("foo  \r\n  bar") << 5 << Qt::Key_Right << QByteArray("foo  \r\n  bar") << 7;
    QTest::newRow("Ctrl+Delete takes the word, not the comma")
        << QByteArray("foo, bar baz") << 0 << Qt::Key_Delete << QByteArray(", bar baz") << 0;
    QTest::newRow("Ctrl+Delete takes the comma and the space")
        << QByteArray("X, bar baz") << 1 << Qt::Key_Delete << QByteArray("Xbar baz") << 1;
}

void TextViewX11Test::wordKeys() {
    QFETCH(QByteArray, text);
    QFETCH(int, caret);
    QFETCH(Qt::Key, key);
    QFETCH(QByteArray, after);
    QFETCH(int, caretAfter);
    Windows w;
    w.form.SetMemoText(FromQt(text));
    View(w)->SetCaret(static_cast<std::size_t>(caret));
    QTest::keyClick(View(w), key, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), FromQt(after));
    QCOMPARE(View(w)->Caret(), static_cast<std::size_t>(caretAfter));
}

// A typed run, a run of Backspaces or one of Deletes is one step of Undo, and Undo leaves the
// caret after what it brought back, with nothing selected.
void TextViewX11Test::undoSteps_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QByteArray>("afterUndoAndX");
    const int shiftLeft = int(Qt::ShiftModifier) | Qt::Key_Left;
    // Typing goes back a word at a time, the spaces after a word with it.
    QTest::newRow("a typed run, by words")
        << QStringLiteral("abc def ghi") << QList<int>{} << QByteArray("abc def X");
    QTest::newRow("Backspaces") << QStringLiteral("abcdef")
                                << QList<int>{Qt::Key_Backspace, Qt::Key_Backspace,
                                              Qt::Key_Backspace}
                                << QByteArray("abcdefX");
    QTest::newRow("Deletes") << QStringLiteral("abcdef")
                             << QList<int>{Qt::Key_Home, Qt::Key_Delete, Qt::Key_Delete,
                                           Qt::Key_Delete}
                             << QByteArray("abcXdef");
    QTest::newRow("a selection deleted")
        << QStringLiteral("abcdef") << QList<int>{shiftLeft, shiftLeft, Qt::Key_Delete}
        << QByteArray("abcdefX");
}

void TextViewX11Test::undoSteps() {
    QFETCH(QString, typed);
    QFETCH(QList<int>, keys);
    QFETCH(QByteArray, afterUndoAndX);
    Windows w;
    w.TypeText(typed);
    for (int key : keys)
        QTest::keyClick(View(w), Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    View(w)->undo();
    QVERIFY(!View(w)->HasSelection());
    w.TypeText(QStringLiteral("X"));
    QCOMPARE(w.form.MemoText(), FromQt(afterUndoAndX));
}

// A row that wraps inside a run of digits ends after its last character, as
// End puts the caret; only a row broken at a space ends before that space.
void TextViewX11Test::endOfARowBrokenInsideAWord() {
    Windows w;
    const std::string digits(3000, '4');
    w.form.SetMemoText(digits);
    const auto first = View(w)->RowAround(0);
    QVERIFY(first.second < digits.size());
    View(w)->SetCaret(3);
    QTest::keyClick(View(w), Qt::Key_End);
    QCOMPARE(View(w)->Caret(), first.second);
    w.TypeText(QStringLiteral("X"));
    QCOMPARE(w.form.MemoText().substr(first.second - 1, 3), std::string("4X4"));
}

// Rows break where QTextLayout breaks a line at the area's width (less the
// margin of 4 on each side), as the old text area's rows did: after a hyphen,
// a slash or a dash as well as at spaces, inside a word only where the word is
// wider than the row, and never so that a glyph's ink runs past the edge.
void TextViewX11Test::rowsBreakWhereQtTextLayoutBreaks_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("hyphens") << QByteArray("aaaa-bbbb-cccc-dddd-eeee-ffff-gggg-hhhh-iiii-jjjj-"
                                           "kkkk-llll-mmmm-nnnn-oooo-pppp-qqqq-rrrr-ssss-tttt");
    QTest::newRow("slashes") << QByteArray("aaaa/bbbb/cccc/dddd/eeee/ffff/gggg/hhhh/iiii/jjjj/"
                                           "kkkk/llll/mmmm/nnnn/oooo/pppp/qqqq/rrrr/ssss/tttt");
    QTest::newRow("an address") << QByteArray(
        "see http://example.com/some/long/path/with-many-parts/and_more_parts/"
        "index.html?query=value&other=thing for details");
    QTest::newRow("dashes and quotes")
        << QByteArray("aaaa\"bbbb\"cccc'dddd'eeee\xab"
                      "ffff\xbbgggg\x96hhhh\x97iiii\x85jjjj\xb7kkkk\xa1llll\xbfmmmm\xa7nnnn\xb0"
                      "oooo\xb1pppp");
    QTest::newRow("brackets") << QByteArray("word,word;word.word!word?word:word(word)word[word]"
                                            "word{word}word\"word\"word'word'word,word;word.word");
    QTest::newRow("a wide letter at the edge")
        << QByteArray("5EF4708C9E3EA38ECFD6188B49D0AA839EDD7C729EDCA3804E38188XD4CDFA1B545DA73B5C7"
                      "DEA47E9ED47C8796213682CD21A27CC0D87FB5C9327C77C621778D4B21747CC831ADB5C13");
    QTest::newRow("prose") << QByteArray(
        "The well-known state-of-the-art thing is a rather long sentence, with words; and/or "
        "paths like /usr/local/share/doc, and more words after them.");
    QTest::newRow("digits") << QByteArray(2000, '7');
    // A real message, kerned pairs (AA, AC, FA ...) and all, over many rows.
    std::string message;
    std::uint8_t step = 1;
    std::string prose;
    while (prose.size() < 2000)
        prose += "A text to scramble, with words of every length. ";
    cipher::EncryptText("pass", prose, step, message);
    QTest::newRow("a message") << QByteArray(message.data(), qsizetype(message.size()));
}

namespace {

// Where the view's rows of `text` start, and where QTextLayout's lines do at
// the area's width.
QList<int> ViewRows(textview::TextView* view, const QByteArray& text) {
    QList<int> rows;
    for (std::size_t start = 0; start < static_cast<std::size_t>(text.size());) {
        rows << static_cast<int>(start);
        const std::size_t next = view->RowAround(start).second;
        if (next <= start)
            return rows << -1;
        start = next;
    }
    return rows;
}

QList<int> QtRows(textview::TextView* view, const QByteArray& text) {
    QTextLayout layout(textview::BytesToUnicode(FromQt(text)), view->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<int> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(view->viewport()->width() - 8);
        lines << line.textStart();
    }
    layout.endLayout();
    return lines;
}

} // namespace

void TextViewX11Test::rowsBreakWhereQtTextLayoutBreaks() {
    QFETCH(QByteArray, text);
    Windows w;
    textview::TextView* view = View(w);
    w.form.SetMemoText(FromQt(text));
    QCOMPARE(ViewRows(view, text), QtRows(view, text));
}

// A line that fits its row is that row alone, and one a character longer
// breaks where QTextLayout breaks it: every length from one character to
// three rows, so that the edge meets every letter, space, tab and glyph
// whose ink reaches past its advance.
void TextViewX11Test::rowsOfEveryLengthAroundTheWidth() {
    Windows w;
    textview::TextView* view = View(w);
    const QByteArray line("Jeff's fjord, quaffed by way of \xabriff\xbb/gyf\tpuffy, off-key "
                          "jiffy taffy; fifty f\x83 VAT WAVY f_j. Half of fluffy offal\x85 "
                          "staff if ff fffff");
    for (qsizetype n = 1; n <= line.size(); ++n) {
        const QByteArray text = line.left(n);
        w.form.SetMemoText(FromQt(text));
        const QList<int> rows = ViewRows(view, text);
        const QList<int> expected = QtRows(view, text);
        if (rows != expected) {
            qWarning() << n << "characters:" << rows << "rows, QTextLayout" << expected;
            QFAIL("rows differ");
        }
    }
    // And the edge at every pixel across a line that ends in letters whose
    // ink reaches a pixel past their advance (t, f, k in the usual fonts).
    const QByteArray edge("Left fit kit aft");
    w.form.SetMemoText(FromQt(edge));
    const int besides = view->width() - view->viewport()->width();
    for (int width = 40; width < 160; ++width) {
        view->resize(besides + width, view->height());
        const QList<int> rows = ViewRows(view, edge);
        const QList<int> expected = QtRows(view, edge);
        if (rows != expected) {
            qWarning() << width << "pixels:" << rows << "rows, QTextLayout" << expected;
            QFAIL("rows differ");
        }
    }
}

// A double click takes the word under the mouse as QTextCursor's word: a run
// of punctuation is one, and on spaces or past a line's end it is the word
// before.
void TextViewX11Test::doubleClickSelects_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("onCharacter");
    QTest::addColumn<QByteArray>("selected");
    QTest::newRow("full stops") << QByteArray("abc...def ghi") << 4 << QByteArray("...");
    QTest::newRow("spaces between words") << QByteArray("ab      cd") << 4 << QByteArray("ab");
    QTest::newRow("the space after a word with an accent")
        << QByteArray("xy caf\xe9 na\xefve") << 7 << QByteArray("caf\xe9");
    QTest::newRow("past the line's end") << QByteArray("abc def") << -1 << QByteArray("def");
}

void TextViewX11Test::doubleClickSelects() {
    QFETCH(QByteArray, text);
    QFETCH(int, onCharacter);
    QFETCH(QByteArray, selected);
    Windows w;
    textview::TextView* view = View(w);
    w.form.SetMemoText(FromQt(text));
    QPoint at = onCharacter < 0 ? QPoint(view->viewport()->width() - 10, Middle(view, 0).y())
                                : Middle(view, static_cast<std::size_t>(onCharacter));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(view->SelectedBytes(), FromQt(selected));
}

// Below the last line is the end of the text, for a click as for a drag.
void TextViewX11Test::mouseBelowTheLastLineGoesToTheEnd() {
    Windows w;
    textview::TextView* view = View(w);
    const std::string text("MMMM\r\nMMMMMMM");
    w.form.SetMemoText(text);
    const QPoint onLastLine = Middle(view, 8);
    const QPoint below(onLastLine.x(), onLastLine.y() + 5 * view->CharacterRect(8).height());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(view->Caret(), text.size());

    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, Middle(view, 1) - QPoint(2, 0));
    QTest::mouseMove(view->viewport(), onLastLine);
    QTest::mouseMove(view->viewport(), below);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(view->SelectionStart(), std::size_t{1});
    QCOMPARE(view->SelectionEnd(), text.size());
}

void TextViewX11Test::dragAboveTheFirstLineGoesToTheStart() {
    Windows w;
    textview::TextView* view = View(w);
    w.form.SetMemoText("MMMM\r\nMMMMMM");
    const QPoint from = Middle(view, 9) - QPoint(2, 0);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), Middle(view, 2));
    const QPoint above(Middle(view, 2).x(), -5);
    QTest::mouseMove(view->viewport(), above);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, above);
    QCOMPARE(view->SelectionStart(), std::size_t{0});
    QCOMPARE(view->SelectionEnd(), std::size_t{9});
}

// Dragging on from a double click takes whole words: the word under the
// mouse once it is past that word's middle.
void TextViewX11Test::doubleClickThenDragExtendsByWords_data() {
    QTest::addColumn<int>("toCharacter");
    QTest::addColumn<QByteArray>("selected");
    QTest::newRow("before the next word's middle") << 8 << QByteArray("abc def ");
    QTest::newRow("past the next word's middle") << 10 << QByteArray("abc def ghi");
}

void TextViewX11Test::doubleClickThenDragExtendsByWords() {
    QFETCH(int, toCharacter);
    QFETCH(QByteArray, selected);
    Windows w;
    textview::TextView* view = View(w);
    w.form.SetMemoText("abc def ghi jkl");
    QWidget* port = view->viewport();
    const QPoint on = Middle(view, 1);
    const QPoint to = Middle(view, static_cast<std::size_t>(toCharacter));
    QTest::mousePress(port, Qt::LeftButton, {}, on);
    QTest::mouseRelease(port, Qt::LeftButton, {}, on);
    QMouseEvent twice(QEvent::MouseButtonDblClick, on, port->mapToGlobal(on), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(port, &twice);
    QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     {});
    QCoreApplication::sendEvent(port, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, port->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, {});
    QCoreApplication::sendEvent(port, &release);
    QCOMPARE(view->SelectedBytes(), FromQt(selected));
}

// Dropped text is typed in: the caret after it, nothing selected.
void TextViewX11Test::dropLeavesTheCaretAfterTheText() {
    Windows w;
    textview::TextView* view = View(w);
    w.form.SetMemoText("abc def");
    QMimeData mime;
    mime.setText(QStringLiteral("XY"));
    const QPointF at = Middle(view, 4) - QPoint(2, 0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &drop);
    QCOMPARE(w.form.MemoText(), std::string("abc XYdef"));
    QVERIFY(!view->HasSelection());
    QCOMPARE(view->Caret(), std::size_t{6});
}

// What is on the screen where the caret was, after it moved away over
// spaces: only the background.
void TextViewX11Test::movedCaretLeavesNoMark() {
    Windows w;
    textview::TextView* view = View(w);
    w.TypeText(QStringLiteral("ab") + QString(30, u' '));
    QTest::qWait(150);
    const QRect was = view->CaretRect();
    QTest::keyClick(view, Qt::Key_Home);
    QTest::qWait(150);
    for (int shot = 0; shot < 4; ++shot) {
        const QPoint global = view->viewport()->mapToGlobal(was.topLeft());
        const QImage seen =
            view->screen()
                ->grabWindow(0, global.x() - 1, global.y(), was.width() + 2, was.height())
                .toImage();
        QVERIFY(!seen.isNull());
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                QVERIFY2(qGray(seen.pixel(x, y)) > 160,
                         qPrintable(QStringLiteral("a dark pixel at %1,%2 of where the caret was, "
                                                   "look %3")
                                        .arg(x)
                                        .arg(y)
                                        .arg(shot)));
        QTest::qWait(300);
    }
}

namespace {

// The text area as the screen shows it, the caret's place blanked (it blinks).
QImage OnScreen(textview::TextView* view) {
    const QPoint global = view->viewport()->mapToGlobal(QPoint(0, 0));
    QImage seen = view->screen()
                      ->grabWindow(0, global.x(), global.y(), view->viewport()->width(),
                                   view->viewport()->height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
    const QRect caret = view->CaretRect().adjusted(-2, 0, 2, 0);
    for (int y = std::max(0, caret.top()); y <= caret.bottom() && y < seen.height(); ++y)
        for (int x = std::max(0, caret.left()); x <= caret.right() && x < seen.width(); ++x)
            seen.setPixel(x, y, 0);
    return seen;
}

} // namespace

// An edit paints only the rows it can have moved: after every key of these,
// the screen is what painting the whole area again makes of it.
void TextViewX11Test::editsLeaveTheScreenAsAWholePaintWould() {
    Windows w;
    textview::TextView* view = View(w);
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + " of words that wrap now and then\r\n";
    w.form.SetMemoText(text);
    view->setFocus();
    QTest::qWait(50);
    const auto check = [&](const char* step, int key) {
        QCoreApplication::processEvents();
        const QImage painted = OnScreen(view);
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        QVERIFY2(OnScreen(view) == painted,
                 qPrintable(QStringLiteral("%1, key %2").arg(QLatin1String(step)).arg(key)));
    };
    // The end of line 3: words that wrap it onto another row, pushing the
    // rest down, then taken back; a line break; keys in the first row.
    view->SetCaret(text.find("\r\n", text.find("line 3 ")));
    for (int i = 0; i < 70; ++i) {
        QTest::keyClick(view, i % 6 == 5 ? Qt::Key_Space : Qt::Key_W);
        check("typing", i);
    }
    for (int i = 0; i < 70; ++i) {
        QTest::keyClick(view, Qt::Key_Backspace);
        check("backspace", i);
    }
    QTest::keyClick(view, Qt::Key_Return);
    check("enter", 0);
    QTest::keyClick(view, Qt::Key_Backspace);
    check("joined again", 0);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 70; ++i) {
        QTest::keyClick(view, Qt::Key_M);
        check("first row", i);
    }
}

// Ctrl+Y redoes here too, where X11's own binding for Redo is Ctrl+Shift+Z.
void TextViewX11Test::ctrlYRedoes() {
    Windows w;
    textview::TextView* view = View(w);
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("abc"));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), std::string());
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), std::string("abc"));
}

QTEST_MAIN(TextViewX11Test)
// A drag of the thumb paints the bar only where the thumb was and where it
// is: what the screen shows of the bar on the way is what a whole paint of
// the bar gives.
void TextViewX11Test::draggedThumbLeavesTheBarAsAWholePaintWould() {
    Windows w;
    textview::TextView* view = View(w);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "A line of a text long enough to scroll through.\r\n";
    w.form.SetMemoText(text);
    QScrollBar* bar = view->verticalScrollBar();
    QTest::qWait(100);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, bar);
    QPoint at = thumb.center();
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    for (int step = 0; step < 40; ++step) {
        at.ry() += 3;
        QTest::mouseMove(bar, at);
        QTest::qWait(5);
    }
    QTest::qWait(100);
    QVERIFY(bar->value() > 0);
    const QPoint global = bar->mapToGlobal(QPoint(0, 0));
    const QImage seen = bar->screen()
                            ->grabWindow(0, global.x(), global.y(), bar->width(), bar->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    const QImage whole = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    QCOMPARE(seen.size(), whole.size());
    QVERIFY(seen == whole);
}

#include "textview_x11_test.moc"

// The text view beside the best desktop text areas, through the real main
// window: an input method's composition in place, the caret brought into
// view by every caret key and across a resize, the wheel over the bar and
// with Shift and Ctrl, the drop marker leaving with the drag, whole lines
// from a triple click, whole runs from a double click, tabs that wrap, a
// soft hyphen drawn cleanly, the text zoomed.
#include "fixture.h"

#include "textview/textview.h"

#include <QApplication>
#include <QDragLeaveEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextCharFormat>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace windows_test;

Q_DECLARE_METATYPE(Qt::Key)

class TextViewGesturesTest : public QObject {
    Q_OBJECT
private slots:
    void compositionIsCommittedOnce_data();
    void compositionIsCommittedOnce();
    void compositionPushesTheRowOn_data();
    void compositionPushesTheRowOn();
    void compositionTakesThePlaceOfASelection();
    void caretKeysBringTheCaretIntoView_data();
    void caretKeysBringTheCaretIntoView();
    void resizeKeepsTheCaretInView();
    void wheelOverTheScrollBar();
    void scrollBarIsPaintedWhenWhatItShowsChanges();
    void scrollBarEndsWhereTheTextDoesAfterKeysAtAMessagesStart();
    void shiftWheelPagesAndCtrlZooms();
    void zoomKeys();
    void dropMarkerLeavesWithTheDrag();
    void tripleClickDragTakesWholeLines();
    void doubleClickTakesAWholeRun();
    void tabsWrap();
    void softHyphenIsDrawnCleanly();
};

namespace {

textview::TextView* View(Windows& w) {
    return w.form.Memo1;
}

QPoint PointOf(textview::TextView* view, std::size_t offset) {
    const QRect rect = view->CharacterRect(offset);
    return rect.topLeft() + QPoint(1, rect.height() / 2);
}

void Compose(textview::TextView* view, const QString& preedit, int cursor = -1) {
    QList<QInputMethodEvent::Attribute> attributes;
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0,
                                               int(preedit.size()), underline);
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor,
                                               cursor < 0 ? int(preedit.size()) : cursor, 1);
    QInputMethodEvent event(preedit, attributes);
    QApplication::sendEvent(view, &event);
}

// The viewport as painted, without the caret.
QImage Painted(textview::TextView* view) {
    QImage image = view->viewport()->grab().toImage();
    return image;
}

// The first row's band, less its bottom two lines (where a composition's
// underline goes).
QImage FirstRow(textview::TextView* view) {
    const QRect row = view->CharacterRect(0);
    const QImage image = Painted(view);
    return image.copy(0, row.top(), image.width(), row.height() - 2);
}

// Columns of the image with ink in them.
std::vector<int> InkColumns(const QImage& image) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                columns.push_back(x);
                break;
            }
    return columns;
}

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "row " + std::to_string(i) + "\r\n";
    return text;
}

void Wheel(QWidget* target, QPoint delta, Qt::KeyboardModifiers modifiers) {
    const QPoint middle = target->rect().center();
    QWheelEvent wheel(middle, target->mapToGlobal(middle), {}, delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

} // namespace

void TextViewGesturesTest::compositionIsCommittedOnce_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("a click elsewhere") << QStringLiteral("click");
    QTest::newRow("a key that moves the caret") << QStringLiteral("key");
    QTest::newRow("the focus going to the password field") << QStringLiteral("focus");
    QTest::newRow("a command from the menu") << QStringLiteral("command");
}

// Type, go back, start composing, end it: what was composed stays where it
// was composed, and the input method's own commit of it on its reset (as
// ibus sends it, an empty composition first) changes nothing, wherever the
// focus went; what is composed next goes in as usual.
void TextViewGesturesTest::compositionIsCommittedOnce() {
    QFETCH(QString, ending);
    Windows w;
    textview::TextView* view = View(w);
    view->setFocus();
    w.TypeText(QStringLiteral("abcdefghij"));
    view->SetCaret(3);
    Compose(view, QStringLiteral("o"));
    QCOMPARE(w.form.MemoText(), std::string("abcdefghij"));
    std::size_t caret = 8;
    if (ending == QLatin1String("click")) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(view, 8));
    } else if (ending == QLatin1String("key")) {
        QTest::keyClick(view, Qt::Key_End);
        caret = 11;
    } else if (ending == QLatin1String("focus")) {
        w.form.Edit2->setFocus(Qt::MouseFocusReason);
        caret = 4;
    } else {
        w.form.CopyAll1->trigger();
        caret = 11;
    }
    QCOMPARE(w.form.MemoText(), std::string("abcodefghij"));
    QCOMPARE(view->Caret(), caret);
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QInputMethodEvent cleared(QString(), {});
    QApplication::sendEvent(focused, &cleared);
    QInputMethodEvent repeated;
    repeated.setCommitString(QStringLiteral("o"));
    QApplication::sendEvent(focused, &repeated);
    QCOMPARE(w.form.MemoText(), std::string("abcodefghij"));
    QCOMPARE(w.form.Edit2->text(), QString());

    view->setFocus();
    view->SetCaret(0);
    Compose(view, QStringLiteral("o"));
    QInputMethodEvent next;
    next.setCommitString(QStringLiteral("o"));
    QApplication::sendEvent(view, &next);
    QCOMPARE(w.form.MemoText(), std::string("oabcodefghij"));
}

void TextViewGesturesTest::compositionPushesTheRowOn_data() {
    QTest::addColumn<int>("at");
    QTest::newRow("in the middle of a line") << 3;
    QTest::newRow("at the start of a row") << 0;
    QTest::newRow("at the end of a line") << 6;
}

// The row with a composition at a place looks as the row with those
// characters typed there, the caret before them: every column with ink in
// the one has ink in the other within two pixels (the composition is drawn
// without the kerning of the letters it stands between), and neither
// reaches further right. Drawn over the text, as it was, the composition
// hid letters, and the row ended two letters early.
void TextViewGesturesTest::compositionPushesTheRowOn() {
    QFETCH(int, at);
    Windows w;
    textview::TextView* view = View(w);
    view->setFocus();
    std::string typed = "abcdef";
    typed.insert(static_cast<std::size_t>(at), "XY");
    w.form.SetMemoText(typed);
    view->SetCaret(static_cast<std::size_t>(at));
    const std::vector<int> expected = InkColumns(FirstRow(view));
    w.form.SetMemoText("abcdef");
    view->SetCaret(static_cast<std::size_t>(at));
    Compose(view, QStringLiteral("XY"), 0); // the input method's cursor at its start
    const std::vector<int> composed = InkColumns(FirstRow(view));
    const auto near = [](const std::vector<int>& columns, int x) {
        return std::any_of(columns.begin(), columns.end(),
                           [x](int c) { return std::abs(c - x) <= 2; });
    };
    for (int x : expected)
        QVERIFY2(near(composed, x), qPrintable(QStringLiteral("no ink near column %1").arg(x)));
    for (int x : composed)
        QVERIFY2(near(expected, x), qPrintable(QStringLiteral("ink at column %1").arg(x)));
    QVERIFY(std::abs(composed.back() - expected.back()) <= 2);
    QCOMPARE(w.form.MemoText(), std::string("abcdef"));
}

void TextViewGesturesTest::compositionTakesThePlaceOfASelection() {
    Windows w;
    textview::TextView* view = View(w);
    w.form.SetMemoText("abcdef");
    view->SetSelection(1, 3);
    Compose(view, QStringLiteral("X"));
    QCOMPARE(w.form.MemoText(), std::string("adef"));
    QVERIFY(!view->HasSelection());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("X"));
    QApplication::sendEvent(view, &commit);
    QCOMPARE(w.form.MemoText(), std::string("aXdef"));
}

void TextViewGesturesTest::caretKeysBringTheCaretIntoView_data() {
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Ctrl+Home at the start")
        << false << Qt::Key_Home << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Ctrl+End at the end")
        << true << Qt::Key_End << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Left at the start") << false << Qt::Key_Left << Qt::KeyboardModifiers();
    QTest::newRow("Up at the start") << false << Qt::Key_Up << Qt::KeyboardModifiers();
    QTest::newRow("Home at the start") << false << Qt::Key_Home << Qt::KeyboardModifiers();
    QTest::newRow("Backspace at the start")
        << false << Qt::Key_Backspace << Qt::KeyboardModifiers();
    QTest::newRow("Delete at the end") << true << Qt::Key_Delete << Qt::KeyboardModifiers();
}

// The wheel takes the view away from the caret; a caret key that leaves the
// caret where it is brings the view back to it.
void TextViewGesturesTest::caretKeysBringTheCaretIntoView() {
    QFETCH(bool, atEnd);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Windows w;
    textview::TextView* view = View(w);
    const std::string text = Lines(300);
    w.form.SetMemoText(text);
    view->setFocus();
    view->SetCaret(atEnd ? text.size() : 0);
    for (int i = 0; i < 30; ++i)
        Wheel(view->viewport(), QPoint(0, atEnd ? 120 : -120), Qt::NoModifier);
    QVERIFY(!view->viewport()->rect().contains(view->CaretRect()));
    QTest::keyClick(view, key, modifiers);
    QCOMPARE(view->Caret(), atEnd ? text.size() : std::size_t(0));
    QVERIFY(view->viewport()->rect().contains(view->CaretRect()));
}

void TextViewGesturesTest::resizeKeepsTheCaretInView() {
    Windows w;
    textview::TextView* view = View(w);
    std::string text = Lines(40);
    text += std::string(2000, 'w') + " the caret is here";
    w.form.SetMemoText(text);
    view->setFocus();
    view->SetCaret(text.size());
    QVERIFY(view->viewport()->rect().contains(view->CaretRect()));
    w.form.resize(w.form.width() - 150, w.form.height());
    QApplication::processEvents();
    QVERIFY(view->viewport()->rect().contains(view->CaretRect()));
    w.form.resize(w.form.width() + 300, w.form.height() - 60);
    QApplication::processEvents();
    QVERIFY(view->viewport()->rect().contains(view->CaretRect()));
}

// Over the bar, the wheel scrolls as many rows as over the text.
void TextViewGesturesTest::wheelOverTheScrollBar() {
    Windows w;
    textview::TextView* view = View(w);
    const std::string text = Lines(200);
    w.form.SetMemoText(text);
    Wheel(view->verticalScrollBar(), QPoint(0, -120), Qt::NoModifier);
    QCOMPARE(view->OffsetAt(QPoint(5, 5)),
             text.find("row " + std::to_string(QApplication::wheelScrollLines()) + "\r"));
}

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// Keys in a long text move the bar's range by a byte each, which shows
// nowhere: the bar is not painted for them. What moves the slider is.
void TextViewGesturesTest::scrollBarIsPaintedWhenWhatItShowsChanges() {
    Windows w;
    textview::TextView* view = View(w);
    QScrollBar* bar = view->verticalScrollBar();
    w.form.SetMemoText(Lines(3));
    QCoreApplication::processEvents();
    const QImage fitting = bar->grab().toImage();
    w.form.SetMemoText(Lines(5000));
    QCoreApplication::processEvents();
    QVERIFY(bar->grab().toImage() != fitting);

    PaintCounter counter;
    bar->installEventFilter(&counter);
    view->setFocus();
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(view, Qt::Key_X);
        QCoreApplication::processEvents();
    }
    QCOMPARE(counter.paints, 0);
    const QImage atTop = bar->grab().toImage();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QVERIFY(counter.paints > 0);
    QVERIFY(bar->grab().toImage() != atTop);
}

// Keys at the start of a long line move the bar's end by what they add,
// without the line's end laid out again; the end itself is still exact.
void TextViewGesturesTest::scrollBarEndsWhereTheTextDoesAfterKeysAtAMessagesStart() {
    Windows w;
    textview::TextView* view = View(w);
    QScrollBar* bar = view->verticalScrollBar();
    w.form.SetMemoText(std::string(300'000, '7'));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(view, Qt::Key_8);
        QCoreApplication::processEvents();
    }
    const int typedMaximum = bar->maximum();
    Windows fresh;
    fresh.form.SetMemoText(w.form.MemoText());
    QCoreApplication::processEvents();
    const int exactMaximum = View(fresh)->verticalScrollBar()->maximum();
    // Within a row of the exact end.
    QVERIFY2(
        std::abs(typedMaximum - exactMaximum) < 200,
        qPrintable(QStringLiteral("%1, laid out anew %2").arg(typedMaximum).arg(exactMaximum)));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(bar->maximum(), exactMaximum);
    QCOMPARE(bar->value(), bar->maximum());
    const std::size_t size = view->Size();
    QVERIFY(view->RowAround(view->OffsetAt(QPoint(5, view->viewport()->height() - 5))).second ==
                size ||
            view->OffsetAt(QPoint(5, view->viewport()->height() - 5)) == size);
}

void TextViewGesturesTest::shiftWheelPagesAndCtrlZooms() {
    Windows w;
    textview::TextView* view = View(w);
    const std::string text = Lines(200);
    w.form.SetMemoText(text);
    const int rowHeight = view->CharacterRect(0).height();
    const int shown = view->viewport()->height() / rowHeight;
    Wheel(view->viewport(), QPoint(0, -120), Qt::ShiftModifier);
    const std::size_t top = view->OffsetAt(QPoint(5, 5));
    QVERIFY2(top >= text.find("row " + std::to_string(shown - 3) + "\r") &&
                 top <= text.find("row " + std::to_string(shown) + "\r"),
             qPrintable(QStringLiteral("top at %1 after a page of %2 rows").arg(top).arg(shown)));
    const int before = view->fontInfo().pixelSize();
    Wheel(view->viewport(), QPoint(0, 120), Qt::ControlModifier);
    QVERIFY(view->fontInfo().pixelSize() > before);
    QVERIFY(view->CharacterRect(view->Caret()).height() > rowHeight || !view->CaretRect().isNull());
    // The rest of the window keeps its size.
    QCOMPARE(w.form.Edit2->fontInfo().pixelSize(), before);
    QVERIFY(!w.Modified());
}

void TextViewGesturesTest::zoomKeys() {
    Windows w;
    textview::TextView* view = View(w);
    w.form.SetMemoText(std::string(3000, 'a') + " end");
    view->setFocus();
    view->SetCaret(3004);
    const int normal = view->fontInfo().pixelSize();
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    QVERIFY(view->fontInfo().pixelSize() > normal);
    QCOMPARE(view->ZoomSteps(), 2);
    // Rows break again; the caret is still in view.
    QVERIFY(view->viewport()->rect().contains(view->CaretRect()));
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(view->ZoomSteps(), 1);
    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view->fontInfo().pixelSize(), normal);
    QCOMPARE(w.form.MemoText(), std::string(3000, 'a') + " end");
    QVERIFY2(!w.Modified(), "zooming is not typing");
}

// Hovering leaves a drop marker; a drag that leaves takes it with it.
void TextViewGesturesTest::dropMarkerLeavesWithTheDrag() {
    Windows w;
    textview::TextView* view = View(w);
    w.form.SetMemoText("some words to drop between");
    view->clearFocus();
    const QImage before = Painted(view);
    QMimeData mime;
    mime.setText(QStringLiteral("dropped"));
    const QPoint at = PointOf(view, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QVERIFY(Painted(view) != before);
    QDragLeaveEvent leave;
    QApplication::sendEvent(view->viewport(), &leave);
    QCOMPARE(Painted(view), before);
}

void TextViewGesturesTest::tripleClickDragTakesWholeLines() {
    Windows w;
    textview::TextView* view = View(w);
    const std::string text = "line one\r\nline two\r\nline three\r\nline four\r\nline five\r\nsix";
    w.form.SetMemoText(text);
    const QPoint second = PointOf(view, text.find("two"));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QCOMPARE(view->SelectionStart(), text.find("line two"));
    QTest::mouseMove(view->viewport(), PointOf(view, text.find("our")));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                        PointOf(view, text.find("our")));
    QCOMPARE(view->SelectionStart(), text.find("line two"));
    QCOMPARE(view->SelectionEnd(), text.find("line five"));
}

// A message is one word, however long: a double click takes all of it, as
// the word keys go over all of it.
void TextViewGesturesTest::doubleClickTakesAWholeRun() {
    Windows w;
    textview::TextView* view = View(w);
    const std::string digits(300'000, '7');
    w.form.SetMemoText("x " + digits + " y");
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(view, 5));
    QCOMPARE(view->SelectionStart(), std::size_t(2));
    QCOMPARE(view->SelectionEnd(), 2 + digits.size());
    view->SetCaret(2);
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(view->Caret(), 3 + digits.size());
}

// A line of tabs wraps like any other, so every row and the caret stay in
// the view.
void TextViewGesturesTest::tabsWrap() {
    Windows w;
    textview::TextView* view = View(w);
    const std::string tabs(30, '\t');
    const std::string text = "a" + tabs + "X" + tabs + "Y end";
    w.form.SetMemoText(text);
    view->setFocus();
    const int width = view->viewport()->width();
    int rows = 0;
    for (std::size_t at = 0; at < text.size(); at = view->RowAround(at).second + 0) {
        const auto [start, end] = view->RowAround(at);
        QVERIFY(end > start);
        QVERIFY2(view->CharacterRect(end - 1).right() < width,
                 qPrintable(QStringLiteral("row [%1, %2) runs past the edge").arg(start).arg(end)));
        ++rows;
        if (end >= text.size())
            break;
        at = end;
    }
    QVERIFY(rows > 2);
    view->SetCaret(0);
    for (int i = 0; i < 15; ++i)
        QTest::keyClick(view, Qt::Key_Right);
    QVERIFY(view->viewport()->rect().contains(view->CaretRect()));
}

// Two letters around a soft hyphen: the second is drawn after the first, not
// over it, the hyphen taking its own room.
void TextViewGesturesTest::softHyphenIsDrawnCleanly() {
    Windows w;
    textview::TextView* view = View(w);
    view->clearFocus();
    w.form.SetMemoText("W");
    const int letter = view->CharacterRect(1).left() - view->CharacterRect(0).left();
    for (const char* text : {"W\xADW", "a\xAD"
                                       "b"}) {
        w.form.SetMemoText(text);
        const QRect first = view->CharacterRect(0);
        const QRect hyphen = view->CharacterRect(1);
        const QRect second = view->CharacterRect(2);
        if (text[0] == 'W')
            QCOMPARE(hyphen.left() - first.left(), letter);
        QVERIFY(second.left() >= hyphen.left());
        // The ink of the two letters, apart.
        const QImage row = FirstRow(view);
        const std::vector<int> ink = InkColumns(row);
        QVERIFY(!ink.empty());
        const auto inFirst =
            std::count_if(ink.begin(), ink.end(), [&](int x) { return x < hyphen.left(); });
        const auto inSecond =
            std::count_if(ink.begin(), ink.end(), [&](int x) { return x >= second.left(); });
        QVERIFY2(inFirst > 0 && inSecond > 0, text);
    }
}

QTEST_MAIN(TextViewGesturesTest)
#include "textview_gestures_test.moc"

// Find and Replace through the real main window: Ctrl+F, Ctrl+H, F3 and
// Shift+F3, the text area's context menu, Enter and Esc in the Find window;
// the case of the code page's letters, the wrap and its line, a search that
// finds nothing, line breaks, a match across the gap buffer's gap, Replace
// all taken back by one Undo, and a long search cancelled.
#include "fixture.h"

#include "textview/codepage.h"
#include "textview/textview.h"
#include "windows/findwindow.h"
#include "windows/progresswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace windows_test;

class FindTest : public QObject {
    Q_OBJECT
private slots:
    void finds_data();
    void finds();
    void lettersOfTheCodePage();
    void escLeavesTheMatchAndF3FindsAgain();
    void keysFromThePasswordField();
    void contextMenuOpensFindAndReplace();
    void matchAcrossTheGap();
    void replaceOneThenTheNext();
    void replaceAllIsOneUndo();
    void cancelOfALongSearch();
    void longSearchKeepsTheKeysInTheFindWindow();
};

namespace {

windows::FindWindow* FindOf(Windows& w) {
    return w.form.findChild<windows::FindWindow*>();
}

// Ctrl+F (or Ctrl+H) in the text area, the field filled as the user types.
windows::FindWindow* OpenFind(Windows& w, const QString& what, bool replace = false) {
    QTest::keyClick(w.form.Memo1, replace ? Qt::Key_H : Qt::Key_F, Qt::ControlModifier);
    windows::FindWindow* find = FindOf(w);
    if (!find || !find->isVisible())
        return nullptr;
    find->FindField->clear();
    if (what.contains(u'\n'))
        find->FindField->setText(what); // as a paste of lines into the field gives it
    else
        TypeKeys(find->FindField, what);
    return find;
}

using Span = std::pair<int, int>;

Span Selection(const Windows& w) {
    return {int(w.form.Memo1->SelectionStart()), int(w.form.Memo1->SelectionEnd())};
}

} // namespace

void FindTest::finds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("start"); // the match selected; -1: the selection stays
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("line");
    const QString none;
    const QString wrappedDown =
        QStringLiteral("Passed the end of the text; went on from its start.");
    const QString wrappedUp = QStringLiteral("Passed the start of the text; went on from its end.");
    QTest::newRow("any case takes a capital")
        << QByteArray("one Two two") << "two" << false << false << 0 << 0 << 4 << 7 << none;
    QTest::newRow("match case passes it by")
        << QByteArray("one Two two") << "two" << true << false << 0 << 0 << 8 << 11 << none;
    QTest::newRow("accented capital for a small letter")
        << QByteArray("caf\xC9 caf\xE9") << QStringLiteral("caf\u00E9") << false << false << 0 << 0
        << 0 << 4 << none;
    QTest::newRow("accented, match case")
        << QByteArray("caf\xC9 caf\xE9") << QStringLiteral("caf\u00E9") << true << false << 0 << 0
        << 5 << 9 << none;
    QTest::newRow("\xC5\xA0 \xC5\x92 \xC5\xBD \xC5\xB8 for their small letters")
        << QByteArray("x\x9A\x9C\x9E\xFF") << QStringLiteral("\u0160\u0152\u017D\u0178") << false
        << false << 0 << 0 << 1 << 5 << none;
    QTest::newRow("the multiplication sign is no capital of the division sign")
        << QByteArray("\xF7") << QStringLiteral("\u00D7") << false << false << 0 << 0 << -1 << -1
        << QStringLiteral("Cannot find \"\u00D7\".");
    QTest::newRow("down from the last match wraps, with its line")
        << QByteArray("ab xx ab") << "ab" << false << false << 6 << 8 << 0 << 2 << wrappedDown;
    QTest::newRow("up finds the one before")
        << QByteArray("ab xx ab") << "ab" << false << true << 6 << 8 << 0 << 2 << none;
    QTest::newRow("up from the first wraps, with its line")
        << QByteArray("ab xx ab") << "ab" << false << true << 0 << 2 << 6 << 8 << wrappedUp;
    QTest::newRow("the only match, found again by going round")
        << QByteArray("xx ab xx") << "AB" << false << false << 3 << 5 << 3 << 5 << wrappedDown;
    QTest::newRow("not found keeps the selection and says so")
        << QByteArray("ab xx ab") << "zz" << false << false << 1 << 2 << -1 << -1
        << QStringLiteral("Cannot find \"zz\".");
    QTest::newRow("a character the code page lacks")
        << QByteArray("ab") << QStringLiteral("a\u03A9") << false << false << 0 << 0 << -1 << -1
        << QStringLiteral("The text cannot hold \"a\u03A9\".");
    QTest::newRow("CR LF: a match on a later line")
        << QByteArray("one\r\ntwo\r\nTWO") << "two" << true << false << 0 << 0 << 5 << 8 << none;
    QTest::newRow("CR LF: a line end in the field is the line break")
        << QByteArray("one\r\ntwo") << "one\ntwo" << false << false << 0 << 0 << 0 << 8 << none;
    QTest::newRow("CR LF: up finds the line break too")
        << QByteArray("a\r\nb a\r\nb") << "a\nb" << false << true << 9 << 9 << 5 << 9 << none;
    QTest::newRow("a lone LF is no line break")
        << QByteArray("one\ntwo") << "one\ntwo" << false << false << 0 << 0 << -1 << -1
        << QStringLiteral("Cannot find \"one\u21B5two\".");
    QTest::newRow("what was typed is said as typed, never as markup")
        << QByteArray("a") << "<b>x</b>" << false << false << 0 << 0 << -1 << -1
        << QStringLiteral("Cannot find \"<b>x</b>\".");
}

// Enter in the field finds from the selection.
void FindTest::finds() {
    QFETCH(QByteArray, text);
    QFETCH(QString, what);
    QFETCH(bool, matchCase);
    QFETCH(bool, up);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, line);
    Windows w;
    w.form.SetMemoText(text.toStdString());
    w.form.Memo1->SetSelection(std::size_t(from), std::size_t(to));
    windows::FindWindow* find = OpenFind(w, what);
    QVERIFY(find);
    QCOMPARE(find->windowTitle(), QStringLiteral("Find"));
    QVERIFY(!find->ReplaceField->isVisible());
    if (find->MatchCase->isChecked() != matchCase)
        QTest::mouseClick(find->MatchCase, Qt::LeftButton);
    QTest::mouseClick(up ? find->Up : find->Down, Qt::LeftButton);
    QTest::keyClick(find->FindField, Qt::Key_Return);
    QCOMPARE(Selection(w), start < 0 ? Span(from, to) : Span(start, end));
    QCOMPARE(find->Status->text(), line);
    QCOMPARE(w.form.MemoText(), text.toStdString());
    QVERIFY(!w.Modified());
}

// Every pair of bytes matches without the case exactly where Qt's own case
// folding of their characters agrees.
void FindTest::lettersOfTheCodePage() {
    Windows w;
    std::string text;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            text += char(b);
    w.form.SetMemoText(text);
    windows::FindWindow* find = OpenFind(w, QStringLiteral("x"));
    QVERIFY(find);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const QChar c(textview::ByteToUnicode(std::uint8_t(text[i])));
        std::optional<std::size_t> expected;
        for (std::size_t j = 0; j < text.size() && !expected; ++j)
            if (QChar(textview::ByteToUnicode(std::uint8_t(text[j]))).toCaseFolded() ==
                c.toCaseFolded())
                expected = j;
        find->FindField->setText(c);
        w.form.Memo1->SetCaret(0);
        find->FindNext(false);
        QVERIFY2(w.form.Memo1->SelectionStart() == *expected,
                 qPrintable(QStringLiteral("byte %1 found at %2, not %3")
                                .arg(std::uint8_t(text[i]))
                                .arg(w.form.Memo1->SelectionStart())
                                .arg(*expected)));
    }
}

// Esc closes the window and gives the text the keys with the match
// selected; F3 and Shift+F3 go on from there without the window. Finding is
// no typing. The window opens with a short selection in its field.
void FindTest::escLeavesTheMatchAndF3FindsAgain() {
    Windows w;
    w.form.SetMemoText("cat dog cat dog cat");
    w.form.Memo1->SetSelection(4, 7);
    QTest::keyClick(w.form.Memo1, Qt::Key_F, Qt::ControlModifier);
    windows::FindWindow* find = FindOf(w);
    QVERIFY(find && find->isVisible());
    QCOMPARE(find->FindField->text(), QStringLiteral("dog"));
    QCOMPARE(find->FindField->selectedText(), QStringLiteral("dog"));
    QTRY_VERIFY(find->FindField->hasFocus());
    QTest::keyClick(find->FindField, Qt::Key_Return);
    QCOMPARE(Selection(w), Span(12, 15));
    QTest::keyClick(find->FindField, Qt::Key_Escape);
    QVERIFY(!find->isVisible());
    QCOMPARE(Selection(w), Span(12, 15));
    QTRY_VERIFY(w.form.Memo1->hasFocus());
    QTest::keyClick(w.form.Memo1, Qt::Key_F3);
    QCOMPARE(Selection(w), Span(4, 7));
    QVERIFY(!find->isVisible());
    QTest::keyClick(w.form.Memo1, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(Selection(w), Span(12, 15));
    QTest::keyClick(w.form.Memo1, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(Selection(w), Span(4, 7));
    QCOMPARE(w.form.MemoText(), std::string("cat dog cat dog cat"));
    QVERIFY(!w.Modified());
    // Nothing left to find: the window comes back to say so.
    w.form.SetMemoText("cat");
    QTest::keyClick(w.form.Memo1, Qt::Key_F3);
    QVERIFY(find->isVisible());
    QCOMPARE(find->Status->text(), QStringLiteral("Cannot find \"dog\"."));
    // Quit leaves the contact window alone on the screen.
    w.form.Quit1->trigger();
    QVERIFY(w.contact.isVisible());
    QVERIFY(!find->isVisible());
}

void FindTest::keysFromThePasswordField() {
    Windows w;
    w.form.SetMemoText("one two");
    w.form.Edit2->setFocus();
    QTest::keyClick(w.form.Edit2, Qt::Key_H, Qt::ControlModifier);
    windows::FindWindow* find = FindOf(w);
    QVERIFY(find && find->isVisible());
    QCOMPARE(find->windowTitle(), QStringLiteral("Replace"));
    QVERIFY(find->ReplaceField->isVisible());
    QVERIFY(w.form.Edit2->text().isEmpty());
    find->FindField->setText(QStringLiteral("two"));
    find->hide();
    QTest::keyClick(w.form.Edit2, Qt::Key_F3);
    QCOMPARE(Selection(w), Span(4, 7));
    QVERIFY(w.form.Edit2->text().isEmpty());
    QVERIFY(!w.Modified());
}

void FindTest::contextMenuOpensFindAndReplace() {
    for (const QString& item : {QStringLiteral("Find..."), QStringLiteral("Replace...")}) {
        Windows w;
        w.form.SetMemoText("some text");
        QStringList captions;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    captions << action->text().remove(u'&');
            for (QAction* action : menu->actions())
                if (action->text().remove(u'&') == item)
                    action->trigger();
            menu->close();
        });
        const QPoint at = w.form.Memo1->CharacterRect(2).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                w.form.Memo1->viewport()->mapToGlobal(at));
        QApplication::sendEvent(w.form.Memo1->viewport(), &event);
        const QStringList last{QStringLiteral("Find..."), QStringLiteral("Replace...")};
        QVERIFY2(captions.mid(captions.size() - 2) == last, qPrintable(captions.join(u',')));
        windows::FindWindow* find = FindOf(w);
        QVERIFY(find && find->isVisible());
        QCOMPARE(find->windowTitle(), item.chopped(3));
        QCOMPARE(find->ReplaceAllButton->isVisible(), item.startsWith(u'R'));
    }
}

// Typed in the middle, the text is in three pieces, the typing one of its
// own: a match that runs over them is found both ways and in either case.
void FindTest::matchAcrossTheGap() {
    Windows w;
    w.form.SetMemoText("hello world hello world");
    w.form.Memo1->SetCaret(5);
    w.TypeText(QStringLiteral("X"));
    QCOMPARE(w.form.Memo1->Pieces().Count(), std::size_t(3));
    QCOMPARE(w.form.Memo1->Pieces()[1], std::string_view("X"));
    windows::FindWindow* find = OpenFind(w, QStringLiteral("LOx W"));
    QVERIFY(find);
    w.form.Memo1->SetCaret(0);
    QTest::keyClick(find->FindField, Qt::Key_Return);
    QCOMPARE(Selection(w), Span(3, 8));
    QCOMPARE(find->Status->text(), QString());
    QTest::mouseClick(find->MatchCase, Qt::LeftButton);
    find->FindField->setText(QStringLiteral("loX w"));
    w.form.Memo1->SetCaret(20);
    QTest::mouseClick(find->Up, Qt::LeftButton);
    QTest::keyClick(find->FindField, Qt::Key_Return);
    QCOMPARE(Selection(w), Span(3, 8));
    QCOMPARE(w.form.Memo1->Pieces().Count(), std::size_t(3)); // and nothing joined them
}

// Replace takes the selected match and goes on to the next; a selection that
// is no match is only searched from.
void FindTest::replaceOneThenTheNext() {
    Windows w;
    w.form.SetMemoText("a-A-a");
    windows::FindWindow* find = OpenFind(w, QStringLiteral("a"), true);
    QVERIFY(find);
    TypeKeys(find->ReplaceField, QStringLiteral("bb"));
    QTest::mouseClick(find->ReplaceButton, Qt::LeftButton);
    QCOMPARE(Selection(w), Span(0, 1));
    QCOMPARE(w.form.MemoText(), std::string("a-A-a"));
    QTest::mouseClick(find->ReplaceButton, Qt::LeftButton);
    QCOMPARE(w.form.MemoText(), std::string("bb-A-a"));
    QCOMPARE(Selection(w), Span(3, 4));
    QVERIFY(w.Modified());
    QTest::mouseClick(find->ReplaceButton, Qt::LeftButton);
    QCOMPARE(w.form.MemoText(), std::string("bb-bb-a"));
    QCOMPARE(Selection(w), Span(6, 7));

    // Up, with a replacement that holds what is looked for: on to the match
    // before, not back into the replacement just made.
    w.form.SetMemoText("a-a-a");
    QTest::mouseClick(find->Up, Qt::LeftButton);
    find->ReplaceField->setText(QStringLiteral("ba"));
    w.form.Memo1->SetSelection(4, 5);
    QTest::mouseClick(find->ReplaceButton, Qt::LeftButton);
    QCOMPARE(w.form.MemoText(), std::string("a-a-ba"));
    QCOMPARE(Selection(w), Span(2, 3));
    QTest::mouseClick(find->ReplaceButton, Qt::LeftButton);
    QCOMPARE(w.form.MemoText(), std::string("a-ba-ba"));
    QCOMPARE(Selection(w), Span(0, 1));
}

// Every match replaced as one step: one Undo gives back the very bytes, and
// Redo the replaced text again. A character the code page lacks is "?" in the
// replacement, as everywhere text comes in.
void FindTest::replaceAllIsOneUndo() {
    Windows w;
    const std::string before = "Caf\xE9 \xE9t\xE9\r\n\xC9T\xC9\r\n\na\r\rb \xE9";
    w.form.SetMemoText(before);
    w.TypeText(QStringLiteral("x")); // a step of its own before
    const std::string typed = "x" + before;
    windows::FindWindow* find = OpenFind(w, QStringLiteral("\u00E9"), true);
    QVERIFY(find);
    TypeKeys(find->ReplaceField, QStringLiteral("e\u0141"));
    QTest::mouseClick(find->ReplaceAllButton, Qt::LeftButton);
    const std::string after = "xCafe? e?te?\r\ne?Te?\r\n\na\r\rb e?";
    QCOMPARE(w.form.MemoText(), after);
    QCOMPARE(find->Status->text(), QStringLiteral("Replaced 6 matches."));
    QVERIFY(w.Modified());
    QVERIFY(w.form.Memo1->Caret() == 1); // where it stood, before every match
    QTest::keyClick(w.form.Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), typed);
    QTest::keyClick(w.form.Memo1, Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), after);
    QTest::keyClick(w.form.Memo1, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(w.form.Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), before);
    // Nothing to replace: said, and no step made.
    find->FindField->setText(QStringLiteral("zz"));
    QTest::mouseClick(find->ReplaceAllButton, Qt::LeftButton);
    QCOMPARE(find->Status->text(), QStringLiteral("Cannot find \"zz\"."));
    QVERIFY(!w.form.Memo1->IsUndoAvailable());
}

// A search of a long text shows the progress window; its Cancel stops the
// search and leaves the selection and the text as they were.
void FindTest::cancelOfALongSearch() {
    Windows w;
    w.modals.Allow("windows::ProgressWindow");
    const std::size_t size = std::size_t(64) << 20;
    w.form.SetMemoText(std::string(size, 'a'));
    w.form.Memo1->SetSelection(3, 5);
    windows::FindWindow* find = OpenFind(w, QStringLiteral("ab"));
    QVERIFY(find);
    const int was = windows::LongWork::showAfterMs;
    windows::LongWork::showAfterMs = 0;
    int shown = 0;
    struct Cancel : QObject {
        int& shown;
        explicit Cancel(int& s) : shown(s) { qApp->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (auto* window = qobject_cast<windows::ProgressWindow*>(watched);
                window && event->type() == QEvent::Show) {
                ++shown;
                QMetaObject::invokeMethod(
                    window, [window] { window->CancelButton()->click(); }, Qt::QueuedConnection);
            }
            return false;
        }
    } cancel(shown);
    QTest::keyClick(find->FindField, Qt::Key_Return);
    windows::LongWork::showAfterMs = was;
    QCOMPARE(shown, 1);
    QCOMPARE(find->Status->text(), QStringLiteral("The search was stopped."));
    QCOMPARE(Selection(w), Span(3, 5));
    QCOMPARE(w.form.Memo1->Size(), size);
    QVERIFY(!w.Modified());
    QVERIFY(w.modals.Finished());
}

// Enter in the field again after a search long enough for its progress
// window finds the next match: the keys are still in the Find window, and
// never type the line break over the selected match.
void FindTest::longSearchKeepsTheKeysInTheFindWindow() {
    Windows w;
    w.modals.Allow("windows::ProgressWindow");
    std::string text(std::size_t(32) << 20, 'a');
    const std::size_t first = text.size() / 2;
    text.replace(first, 2, "bc");
    text.replace(text.size() - 2, 2, "bc");
    w.form.SetMemoText(text);
    w.form.Memo1->SetCaret(0);
    windows::FindWindow* find = OpenFind(w, QStringLiteral("bc"));
    QVERIFY(find);
    QTRY_VERIFY(find->FindField->hasFocus());
    int shown = 0;
    struct Watch : QObject {
        int& shown;
        explicit Watch(int& s) : shown(s) { qApp->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (qobject_cast<windows::ProgressWindow*>(watched) && event->type() == QEvent::Show)
                ++shown;
            return false;
        }
    } watch(shown);
    const int was = windows::LongWork::showAfterMs;
    windows::LongWork::showAfterMs = 0;
    QTest::keyClick(find->FindField, Qt::Key_Return);
    windows::LongWork::showAfterMs = was;
    QCOMPARE(shown, 1);
    QCOMPARE(Selection(w), Span(int(first), int(first) + 2));
    QTRY_COMPARE(QApplication::activeWindow(), find);
    QCOMPARE(QApplication::focusWidget(), find->FindField);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(Selection(w), Span(int(text.size()) - 2, int(text.size())));
    QCOMPARE(w.form.Memo1->Size(), text.size());
    QVERIFY(!w.Modified());
    QVERIFY(w.modals.Finished());
}

QTEST_MAIN(FindTest)
#include "find_test.moc"

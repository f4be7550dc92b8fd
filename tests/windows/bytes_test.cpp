// The text area and the password field hold code page bytes exactly, whatever
// route a text takes in: set, typed, copied within the editor or pasted from
// other programs.
#include "fixture.h"

#include "textview/clipboardformats.h"
#include "textview/codepage.h"
#include "textview/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

using namespace windows_test;

// Runs texts through a main window's memo and password field and compares what comes back with the
// bytes expected, byte for byte. Each test builds its own Windows object, so text, undo history
// and the modified flag start fresh for every row. The clipboard is shared by the whole process,
// so a test that pastes first fills or clears it. Rows carry QString where text enters as
// characters and QByteArray where code page bytes are meant, with FromQt turning the latter into
// the std::string the form gives back.
class BytesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its rows by name alone: X_data runs first, then X once per row.
    // Rename both together, or the QFETCH calls find no data.
    void setAndRead_data();
    void setAndRead();
    void copyAndPasteWithin_data();
    void copyAndPasteWithin();
    void textStopsAtNul();
    void copyGivesOthersPlainText();
    void pasteFromOthers_data();
    void pasteFromOthers();
    void pasteOfEmptyClipboard();
    void pasteOverSelectionAndUndo_data();
    void pasteOverSelectionAndUndo();
    void typedCharacters_data();
    void typedCharacters();
    void inputMethodCommits_data();
    void inputMethodCommits();
    void editMenuActsOnTheText();
    void setTextStartsFreshHistory();
    void passwordRefuses_data();
    void passwordRefuses();
    void passwordKeepsTwenty_data();
    void passwordKeepsTwenty();
};

namespace {

// Rows shared by the set and the copy tests. NUL is left out because a text ends there, which
// textStopsAtNul covers.
void ByteRows(bool withEmpty) {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray every;
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    // In ascending order 10 and 13 are not neighbours, so this row holds a lone LF and a lone CR,
    // not a line break pair. The reversed row keeps them apart too.
    QTest::newRow("every byte 1 to 255") << every;
    QByteArray backwards = every;
    std::reverse(backwards.begin(), backwards.end());
    QTest::newRow("every byte backwards") << backwards;
    QTest::newRow("lone CR") << QByteArray("a\rb");
    QTest::newRow("lone LF") << QByteArray("a\nb");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb");
    QTest::newRow("LF CR") << QByteArray("a\n\rb");
    QTest::newRow("lone CR at the end") << QByteArray("a\r");
    QTest::newRow("line breaks only") << QByteArray("\r\n\r\n\r\n");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \xA0b would be read as one escape, too large for a char.
    QTest::newRow("no-break space") << QByteArray("a\xA0"
                                                  "b\xA0");
    QTest::newRow("bytes the code page leaves free") << QByteArray("\x81\x8D\x8F\x90\x9D");
    QTest::newRow("tabs and spaces") << QByteArray("\t a \t\r\n  ");
    if (withEmpty)
        QTest::newRow("empty") << QByteArray();
}

} // namespace

void BytesTest::setAndRead_data() {
    ByteRows(true);
}

void BytesTest::setAndRead() {
    QFETCH(QByteArray, bytes);
    Windows w;
    w.form.SetMemoText(FromQt(bytes));
    QCOMPARE(w.form.MemoText(), FromQt(bytes));
    // Setting the text from the program must not count as an edit, while typing and pasting in the
    // tests below must.
    QVERIFY(!w.Modified());
}

// Copying nothing leaves the clipboard as it was: no empty row.
void BytesTest::copyAndPasteWithin_data() {
    ByteRows(false);
}

void BytesTest::copyAndPasteWithin() {
    QFETCH(QByteArray, bytes);
    Windows w;
    w.form.SetMemoText(FromQt(bytes));
    w.form.CopyAll1->trigger();
    w.form.Copy1->trigger();
    w.form.SetMemoText("replaced");
    // CopyAll1 selects the text and must leave the clipboard alone: the paste that follows has to
    // replace all of "replaced" with the bytes copied earlier.
    w.form.CopyAll1->trigger();
    w.form.Paste1->trigger();
    QCOMPARE(w.form.MemoText(), FromQt(bytes));
    // Plain text alone could not bring the bytes back: a lone CR pasted as text becomes CR LF, as
    // pasteFromOthers shows, so "a\rb" would return as "a\r\nb". The program's own format has to
    // be on the clipboard as well.
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(textview::BytesMimeType));
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
}

void BytesTest::textStopsAtNul() {
    Windows w;
    // The length is passed explicitly, since a view made from the bare literal would already stop
    // at the NUL and the test would prove nothing.
    w.form.SetMemoText(std::string_view("ab\0cd", 5));
    QCOMPARE(w.form.MemoText(), std::string("ab"));
    // A NUL at the very start replaces the text with an empty one. A paste that starts with NUL
    // differs: it leaves the old text in place.
    w.form.ReplaceMemoText(std::string_view("\0x", 2));
    QCOMPARE(w.form.MemoText(), std::string());
}

void BytesTest::copyGivesOthersPlainText() {
    Windows w;
    w.form.SetMemoText("one\r\ntwo \x80\xE9");
    w.form.CopyAll1->trigger();
    w.form.Copy1->trigger();
    // CR LF goes out as a single "\n", and bytes become characters: 0x80 is the euro sign, 0xE9 is
    // é.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo \u20ac\u00e9"));
}

void BytesTest::pasteFromOthers_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("LF line ends") << QStringLiteral("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF line ends") << QStringLiteral("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("CR line ends") << QStringLiteral("a\rb") << QByteArray("a\r\nb");
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b") << QByteArray("a\r\nb");
    QTest::newRow("code page characters")
        << QStringLiteral("\u20ac\u2122\u00ff\u00a0") << QByteArray("\x80\x99\xFF\xA0");
    QTest::newRow("outside the code page") << QStringLiteral("\u03a9\u2192\U0001F600!")
                                           << QByteArray("??"
                                                         "?!");
    QTest::newRow("control pictures") << QStringLiteral("\u240d\u240a") << QByteArray("??");
}

void BytesTest::pasteFromOthers() {
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, bytes);
    Windows w;
    QGuiApplication::clipboard()->setText(clipboard);
    w.form.Paste1->trigger();
    QCOMPARE(w.form.MemoText(), FromQt(bytes));
    QVERIFY(w.Modified());
}

void BytesTest::pasteOfEmptyClipboard() {
    Windows w;
    w.form.SetMemoText("kept");
    QGuiApplication::clipboard()->clear();
    w.form.Paste1->trigger();
    QTest::keyClick(w.form.Memo1, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w.form.Memo1, Qt::Key_Insert, Qt::ShiftModifier);
    // This covers a clipboard that has data but offers no format, besides the cleared one. The
    // clipboard takes ownership of the object, so it is not deleted here.
    auto* empty = new QMimeData;
    QGuiApplication::clipboard()->setMimeData(empty);
    w.form.Paste1->trigger();
    QCOMPARE(w.form.MemoText(), std::string("kept"));
}

// A paste from another program, its bytes made where they go: over a
// selection, the caret after it, one step of Undo and Redo; a NUL ends what
// comes in, and one at its start leaves the text as it was, with no step.
void BytesTest::pasteOverSelectionAndUndo_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("bytes");
    // Whole lines are added until the string has at least 3 * 1024 * 1024 UTF-16 units, so it may
    // run over by part of a line. The line numbers make lost or swapped stretches show up.
    QString large;
    for (int i = 0; large.size() < (3 << 20); ++i)
        large += QStringLiteral("line %1 \u00e9t\u00e9 \u20ac\n").arg(i);
    // The expected bytes come from the converter itself, so this row checks that a large text
    // lands whole and undoes. The conversion rules are pinned by the literal rows of
    // pasteFromOthers.
    const std::string converted = textview::ForeignToBytes(large);
    const QByteArray largeBytes(converted.data(), static_cast<qsizetype>(converted.size()));
    QTest::newRow("short") << QStringLiteral("new\nwords") << QByteArray("new\r\nwords");
    QTest::newRow("a NUL inside") << QStringLiteral("in") + QChar(u'\0') + QStringLiteral("out")
                                  << QByteArray("in");
    // The empty expected value is a signal: the test then takes the branch where nothing may
    // change.
    QTest::newRow("a NUL first") << QChar(u'\0') + QStringLiteral("out") << QByteArray();
    QTest::newRow("3 MiB") << large << largeBytes;
}

void BytesTest::pasteOverSelectionAndUndo() {
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, bytes);
    Windows w;
    const std::string before = "keep [old] keep";
    w.form.SetMemoText(before);
    // Offsets count bytes and the end is exclusive: 5 to 10 covers "[old]" and leaves the spaces
    // on both sides.
    w.form.Memo1->SetSelection(5, 10);
    QGuiApplication::clipboard()->setText(clipboard);
    w.form.Paste1->trigger();
    const std::string pasted = FromQt(bytes);
    if (pasted.empty()) {
        QCOMPARE(w.form.MemoText(), before);
        // SetMemoText leaves no history, so a step available here could only come from the paste.
        QVERIFY(!w.form.Memo1->IsUndoAvailable());
        return;
    }
    const std::string after = "keep " + pasted + " keep";
    QVERIFY(w.form.MemoText() == after);
    // CR LF counts as two positions: "new\r\nwords" is 10 bytes, so the caret stands at 15.
    QCOMPARE(w.form.Memo1->Caret(), 5 + pasted.size());
    QVERIFY(!w.form.Memo1->HasSelection());
    QVERIFY(w.Modified());
    // A single undo has to bring back "[old]" and remove the pasted text together. If removal and
    // insertion were separate steps, the comparison would fail.
    w.form.Memo1->undo();
    QCOMPARE(w.form.MemoText(), before);
    w.form.Memo1->redo();
    QVERIFY(w.form.MemoText() == after);
}

void BytesTest::typedCharacters_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QStringLiteral("Hi, you!") << QByteArray("Hi, you!");
    QTest::newRow("Latin-1") << QStringLiteral("\u00e9\u00df\u00a0") << QByteArray("\xE9\xDF\xA0");
    QTest::newRow("euro and quotes")
        << QStringLiteral("\u20ac\u201c\u201d") << QByteArray("\x80\x93\x94");
    QTest::newRow("Greek") << QStringLiteral("\u03a9") << QByteArray("?");
    QTest::newRow("arrow") << QStringLiteral("a\u2192b") << QByteArray("a?b");
    QTest::newRow("emoji is one character") << QStringLiteral("\U0001F600") << QByteArray("?");
    // The text area's own marks for lone CR and LF cannot be typed in.
    QTest::newRow("control pictures") << QStringLiteral("\u240d\u240a") << QByteArray("??");
    QTest::newRow("Enter") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
}

void BytesTest::typedCharacters() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    Windows w;
    w.TypeText(typed);
    QCOMPARE(w.form.MemoText(), FromQt(bytes));
    QVERIFY(w.Modified());
    // The text area holds "?" too, not the character.
    QCOMPARE(w.form.Memo1->Bytes(), FromQt(bytes));
}

void BytesTest::inputMethodCommits_data() {
    QTest::addColumn<QString>("committed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("code page") << QStringLiteral("\u00e9\u20ac") << QByteArray("\xE9\x80");
    // Five UTF-16 units before the last character's second half is joined make four characters,
    // hence four bytes: a, "?" for the Greek letter, 0xE9, and one "?" for the emoji.
    QTest::newRow("outside the code page")
        << QStringLiteral("a\u03a9\u00e9\U0001F600") << QByteArray("a?\xE9?");
}

void BytesTest::inputMethodCommits() {
    QFETCH(QString, committed);
    QFETCH(QByteArray, bytes);
    Windows w;
    QInputMethodEvent commit;
    commit.setCommitString(committed);
    // The event goes straight to the widget with no key press, so the replacement by "?" must also
    // hold on this route. sendEvent returns after delivery and does not take the event, which may
    // therefore live on the stack.
    QCoreApplication::sendEvent(w.form.Memo1, &commit);
    QCOMPARE(w.form.MemoText(), FromQt(bytes));
    QVERIFY(w.Modified());
}

void BytesTest::editMenuActsOnTheText() {
    Windows w;
    w.form.SetMemoText("text");
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    // The password field gets the focus and a selection, so an action that followed the focus
    // would copy or cut "pw" instead of the memo's text.
    w.form.Edit2->setFocus();
    w.form.Edit2->selectAll();

    w.form.CopyAll1->trigger();
    w.form.Copy1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("text"));
    w.form.Cut1->trigger();
    QCOMPARE(w.form.MemoText(), std::string());
    w.form.Paste1->trigger();
    // The second paste must land after the first: if a paste left its text selected, the result
    // would be "text", not "texttext".
    w.form.Paste1->trigger();
    QCOMPARE(w.form.MemoText(), std::string("texttext"));
    QCOMPARE(w.form.Edit2->text(), QStringLiteral("pw"));
    QCOMPARE(QApplication::focusWidget(), w.form.Edit2);
}

void BytesTest::setTextStartsFreshHistory() {
    Windows w;
    w.TypeText(QStringLiteral("typed"));
    w.form.SetMemoText("set");
    QVERIFY(!w.form.Memo1->IsUndoAvailable());
    // Undo with no history must do nothing, rather than bring "typed" back.
    w.form.Memo1->undo();
    QCOMPARE(w.form.MemoText(), std::string("set"));
}

void BytesTest::passwordRefuses_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    QTest::newRow("separator") << QStringLiteral("ab@cd") << QStringLiteral("abcd");
    QTest::newRow("separator only") << QStringLiteral("@@") << QString();
    QTest::newRow("Greek") << QStringLiteral("a\u03a9b") << QStringLiteral("ab");
    QTest::newRow("arrow") << QStringLiteral("\u2192x") << QStringLiteral("x");
    QTest::newRow("emoji") << QStringLiteral("x\U0001F600") << QStringLiteral("x");
    // The only row where both columns are equal, which tells the test that a paste of it must be
    // accepted.
    QTest::newRow("code page characters kept")
        << QStringLiteral("\u20ac\u00e9 !") << QStringLiteral("\u20ac\u00e9 !");
}

void BytesTest::passwordRefuses() {
    QFETCH(QString, typed);
    QFETCH(QString, field);
    Windows w;
    TypeKeys(w.form.Edit2, typed);
    QCOMPARE(w.form.Edit2->text(), field);
    QCOMPARE(w.form.State().Password.str(), Bytes(field));

    // Pasted, a text with a refused character is refused as a whole.
    w.form.Edit2->clear();
    QGuiApplication::clipboard()->setText(typed);
    QTest::keyClick(w.form.Edit2, Qt::Key_V, Qt::ControlModifier);
    // Equal columns mean nothing was refused. So "ab@cd" leaves "abcd" when typed but an empty
    // field when pasted.
    const QString pasted = typed == field ? field : QString();
    QCOMPARE(w.form.Edit2->text(), pasted);
    QCOMPARE(w.form.State().Password.str(), Bytes(pasted));
}

void BytesTest::passwordKeepsTwenty_data() {
    QTest::addColumn<bool>("paste");
    QTest::newRow("typed") << false;
    QTest::newRow("pasted") << true;
}

void BytesTest::passwordKeepsTwenty() {
    QFETCH(bool, paste);
    const QString longer = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    QCOMPARE(longer.size(), 25);
    Windows w;
    if (paste) {
        QGuiApplication::clipboard()->setText(longer);
        QTest::keyClick(w.form.Edit2, Qt::Key_V, Qt::ControlModifier);
    } else {
        TypeKeys(w.form.Edit2, longer);
    }
    // The field keeps a to t, the first 20 of 25 letters. A paste that is too long is cut, unlike
    // one holding a refused character, which is dropped entirely.
    QCOMPARE(w.form.Edit2->text(), longer.left(20));
    QCOMPARE(w.form.State().Password.str(), Bytes(longer.left(20)));
}

// Supplies main with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(BytesTest)
#include "bytes_test.moc"

// When the text counts as changed: keys that produce a character code, and any
// change the user makes to the text by another route; nothing else.
#include "fixture.h"

#include "textview/textview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace windows_test;

namespace {

// Where the caret stands before the key, or All for the whole text selected.
enum class Caret { Start, End, All };

} // namespace

// QtTest stores column values in QVariant, so both types must be known as metatypes, declared
// outside any namespace.
Q_DECLARE_METATYPE(Caret)
Q_DECLARE_METATYPE(Qt::Key)

class ModifiedTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest pairs a slot with its _data slot by name and runs it once for each row.
    void keys_data();
    void keys();
    void menuCommands_data();
    void menuCommands();
    void undoAfterSave();
    void dropSetsModified();
    void fileCommands();
    void tabMovesFocus();
};

// Each row gives the key, the text it must leave and whether the text then counts as changed. Some
// rows change nothing and still expect true, because the key produces a character code; others
// expect true because the text differs.
void ModifiedTest::keys_data() {
    QTest::addColumn<Caret>("caret");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("modified");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const QString nothing;
    // Every row starts from "ab" unmodified.
    QTest::newRow("letter") << Caret::End << Qt::Key_X << none << nothing << QByteArray("abx")
                            << true;
    // Delete has no character code here, so it counts when it removes something, as in the next
    // row.
    QTest::newRow("Delete with nothing after the caret")
        << Caret::End << Qt::Key_Delete << none << nothing << QByteArray("ab") << false;
    QTest::newRow("Delete deleting")
        << Caret::Start << Qt::Key_Delete << none << nothing << QByteArray("b") << true;
    // Backspace does carry a character code, so it counts even at the start, where "ab" stays as
    // it is.
    QTest::newRow("Backspace with nothing before the caret")
        << Caret::Start << Qt::Key_Backspace << none << nothing << QByteArray("ab") << true;
    QTest::newRow("Backspace deleting")
        << Caret::End << Qt::Key_Backspace << none << nothing << QByteArray("a") << true;
    QTest::newRow("Left") << Caret::End << Qt::Key_Left << none << nothing << QByteArray("ab")
                          << false;
    QTest::newRow("Right") << Caret::Start << Qt::Key_Right << none << nothing << QByteArray("ab")
                           << false;
    QTest::newRow("Up") << Caret::End << Qt::Key_Up << none << nothing << QByteArray("ab") << false;
    QTest::newRow("Down") << Caret::Start << Qt::Key_Down << none << nothing << QByteArray("ab")
                          << false;
    QTest::newRow("Home") << Caret::End << Qt::Key_Home << none << nothing << QByteArray("ab")
                          << false;
    QTest::newRow("Shift+End selecting")
        << Caret::Start << Qt::Key_End << Qt::KeyboardModifiers(Qt::ShiftModifier) << nothing
        << QByteArray("ab") << false;
    // The key moves the focus and never reaches the text as a character; tabMovesFocus follows
    // where it goes.
    QTest::newRow("Tab") << Caret::End << Qt::Key_Tab << none << nothing << QByteArray("ab")
                         << false;
    // Another key with a character code: the text stays "ab" and is marked all the same.
    QTest::newRow("Esc") << Caret::End << Qt::Key_Escape << none << nothing << QByteArray("ab")
                         << true;
    // One key press stores two bytes, CR and LF, ahead of the caret.
    QTest::newRow("Enter") << Caret::Start << Qt::Key_Return << none << nothing
                           << QByteArray("\r\nab") << true;
    QTest::newRow("keypad Enter") << Caret::End << Qt::Key_Enter
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier) << nothing
                                  << QByteArray("ab\r\n") << true;
    // Must give the same line break as plain Enter, not a separate kind.
    QTest::newRow("Shift+Enter") << Caret::End << Qt::Key_Return
                                 << Qt::KeyboardModifiers(Qt::ShiftModifier) << nothing
                                 << QByteArray("ab\r\n") << true;
    // Control with a letter makes a control character, so copying by key marks the text, while the
    // Copy menu command does not.
    QTest::newRow("Ctrl+C") << Caret::All << Qt::Key_C << Qt::KeyboardModifiers(Qt::ControlModifier)
                            << nothing << QByteArray("ab") << true;
    QTest::newRow("Shift+Insert pasting")
        << Caret::Start << Qt::Key_Insert << Qt::KeyboardModifiers(Qt::ShiftModifier)
        << QStringLiteral("x") << QByteArray("xab") << true;
    // Nothing is inserted and Insert has no character code, so the mark stays off. The Paste menu
    // command with an empty clipboard does set it.
    QTest::newRow("Shift+Insert, clipboard empty")
        << Caret::Start << Qt::Key_Insert << Qt::KeyboardModifiers(Qt::ShiftModifier) << nothing
        << QByteArray("ab") << false;
    QTest::newRow("Shift+Delete cutting")
        << Caret::All << Qt::Key_Delete << Qt::KeyboardModifiers(Qt::ShiftModifier) << nothing
        << QByteArray() << true;
    // Nothing is removed, so nothing is marked; the Cut menu command differs here too.
    QTest::newRow("Shift+Delete, nothing selected")
        << Caret::End << Qt::Key_Delete << Qt::KeyboardModifiers(Qt::ShiftModifier) << nothing
        << QByteArray("ab") << false;
}

void ModifiedTest::keys() {
    QFETCH(Caret, caret);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, after);
    QFETCH(bool, modified);
    // A new fixture for each row also clears the clipboard, so a row without clipboard text really
    // finds it empty.
    Windows w;
    w.form.SetMemoText("ab");
    // Null means the row sets no clipboard text.
    if (!clipboard.isNull())
        QGuiApplication::clipboard()->setText(clipboard);
    // Start needs no branch: SetMemoText has to leave the caret before "ab", and rows such as
    // "xab" depend on it.
    if (caret == Caret::End)
        w.form.Memo1->MoveCaret(textview::Motion::End);
    else if (caret == Caret::All)
        w.form.Memo1->selectAll();
    // Setting the text and moving the caret must not count as a change, or the rows expecting true
    // would prove nothing.
    QVERIFY(!w.Modified());

    QTest::keyClick(w.form.Memo1, key, modifiers);
    // The text is compared as well as the mark, so a row fails if the mark is right but the key
    // did something else.
    QCOMPARE(w.form.MemoText(), FromQt(after));
    QCOMPARE(w.Modified(), modified);
}

// Here no key is pressed, so the character code rule plays no part. Cut and Paste are expected to
// mark the text even when they have nothing to do; Copy and Select All are not.
void ModifiedTest::menuCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("modified");
    QTest::newRow("Copy") << QStringLiteral("Copy") << true << QString() << QByteArray("ab")
                          << false;
    QTest::newRow("Select All") << QStringLiteral("Select All") << false << QString()
                                << QByteArray("ab") << false;
    QTest::newRow("Cut, nothing selected")
        << QStringLiteral("Cut") << false << QString() << QByteArray("ab") << true;
    QTest::newRow("Cut") << QStringLiteral("Cut") << true << QString() << QByteArray() << true;
    QTest::newRow("Paste, clipboard empty")
        << QStringLiteral("Paste") << false << QString() << QByteArray("ab") << true;
    QTest::newRow("Paste") << QStringLiteral("Paste") << false << QStringLiteral("x")
                           << QByteArray("xab") << true;
    // The row name is not read by the test; the command name makes it start from an empty text
    // instead of "ab".
    QTest::newRow("Encrypt, empty text")
        << QStringLiteral("Encrypt") << false << QString() << QByteArray() << false;
}

void ModifiedTest::menuCommands() {
    QFETCH(QString, command);
    QFETCH(bool, selectAll);
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, after);
    QFETCH(bool, modified);
    Windows w;
    w.form.SetMemoText(command == QStringLiteral("Encrypt") ? "" : "ab");
    if (!clipboard.isNull())
        QGuiApplication::clipboard()->setText(clipboard);
    if (selectAll)
        w.form.Memo1->selectAll();

    QAction* action = nullptr;
    // The command is found by its visible text in the two menus, so renaming a menu entry makes
    // the row stop at the check below.
    for (QAction* a : w.form.Edit1->actions() + w.form.Action1->actions())
        if (a->text() == command)
            action = a;
    QVERIFY(action);
    action->trigger();
    // No step was queued, so this returns without waiting and fails if the command opened any
    // modal.
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), FromQt(after));
    QCOMPARE(w.Modified(), modified);
    // Cutting must also hand over the removed text, which the memo alone cannot show.
    if (command == QStringLiteral("Cut") && selectAll)
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
}

void ModifiedTest::undoAfterSave() {
    QTemporaryDir dir;
    Windows w;
    w.TypeText(QStringLiteral("abc"));
    // Queued before the trigger, since the command does not return until its dialog has been
    // answered.
    w.modals.Choose(dir.filePath(QStringLiteral("a.txt")));
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(!w.Modified());
    w.form.Memo1->undo(); // the typing was one edit
    QCOMPARE(w.form.MemoText(), std::string());
    // The file holds "abc" and the text is now empty, so going back past a save has to set the
    // mark again.
    QVERIFY(w.Modified());
}

void ModifiedTest::dropSetsModified() {
    Windows w;
    w.form.SetMemoText("ab");
    QMimeData data;
    data.setText(QStringLiteral("dropped "));
    // A scroll area receives its drags on the viewport, not on the widget itself.
    QWidget* viewport = w.form.Memo1->viewport();
    // Close to the top left corner, so the drop lands before "ab" and gives "dropped ab".
    const QPoint at(2, 2);
    // Enter, move and drop are sent in the order a real drag delivers them.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QCOMPARE(w.form.MemoText(), std::string("dropped ab"));
    QVERIFY(w.Modified());
}

// New and a successful save clear it; Open keeps it as it was.
void ModifiedTest::fileCommands() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    RawWrite(path, "file\r\n");
    Windows w;

    // The text is unmodified, so a file dialog is the one modal expected; a save question would be
    // reported as unexpected.
    w.modals.Choose(path);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(!w.Modified());

    w.TypeText(QStringLiteral("x"));
    // Now the text is "xfile" and marked, so two modals are due: the file dialog first, then the
    // save question, answered with No.
    w.modals.Choose(path).Click(QMessageBox::No);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    // The typed "x" is gone and the text equals the file, yet the mark set before Open is still
    // there.
    QCOMPARE(w.form.MemoText(), std::string("file\r\n"));
    QVERIFY(w.Modified());

    // The file already has a name, so saving must open no dialog.
    w.form.Save1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(!w.Modified());

    w.TypeText(QStringLiteral("y"));
    // The "y" makes New ask first; No drops the text, and the mark goes with it.
    w.modals.Click(QMessageBox::No);
    w.form.New1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(!w.Modified());
}

void ModifiedTest::tabMovesFocus() {
    Windows w;
    w.form.Memo1->setFocus();
    QTest::keyClick(w.form.Memo1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.form.Edit2);
    QCOMPARE(w.form.MemoText(), std::string());
    // Typing goes to the password now, not into the text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    QCOMPARE(w.form.Edit2->text(), QStringLiteral("a"));
    // Typing in the password field must not mark the text.
    QVERIFY(!w.Modified());
    // These two fields are the whole tab cycle, so a second Tab comes back to the text.
    QTest::keyClick(w.form.Edit2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.form.Memo1);
    // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
    QTest::keyClick(w.form.Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), w.form.Edit2);
}

// Supplies main() with the application object. The class is declared in a source file, so its moc
// output has to be included after it.
QTEST_MAIN(ModifiedTest)
#include "modified_test.moc"

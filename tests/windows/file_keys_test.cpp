// The keys every desktop editor has: Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+Shift+S and
// Ctrl+Q do what their File menu items do, from the text area and from the
// password field, and are no typing; F10 takes the keys to the menu bar;
// Ctrl+Tab types a tab.
#include "fixture.h"

#include "tests/support/long_text.h"
#include "textview/textview.h"
#include "windows/progresswindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace windows_test;

namespace {

// What the window holds before the command: nothing, the typed text " more", old.txt as opened, or
// old.txt with " more" typed after it.
enum class Start { Empty, Typed, Opened, OpenedAndTyped };

// Everything a user can tell after a command.
struct Outcome {
    // In the order they came up, so a question before a save dialog is told from one after it.
    QStringList modals; // "question", "open dialog", "save dialog", "error box"
    std::string text;
    bool modified = false;
    // Relative to the run's folder when the file lies there, since two runs have different
    // temporary folders and their full paths would differ.
    std::string fileName;
    std::string oldFile; // old.txt's bytes after
    std::string newFile; // new.txt's bytes after, "-" when there is none
    bool contactShown = false;
    bool mainShown = false;

    // Compares field by field, so a field added above joins the comparison by itself, while
    // Describe has to be extended by hand.
    bool operator==(const Outcome&) const = default;
};

// Spells out an outcome for the failure message. Each arg call fills the lowest numbers still
// open, so the calls have to keep the order of the placeholders.
QString Describe(const Outcome& o) {
    return QStringLiteral("modals [%1], text \"%2\", modified %3, file \"%4\", old.txt \"%5\", "
                          "new.txt \"%6\", contact %7, main %8")
        .arg(o.modals.join(QStringLiteral(", ")), ToQt(o.text))
        .arg(o.modified)
        .arg(ToQt(o.fileName), ToQt(o.oldFile), ToQt(o.newFile))
        .arg(o.contactShown)
        .arg(o.mainShown);
}

// Turns a modal into the word the rows use. A modal that fits none of the known kinds gives its
// class name and text, so it matches no expected word and shows itself in the failure message.
QString Kind(const SeenModal& seen) {
    if (seen.className == QStringLiteral("QFileDialog"))
        return seen.acceptMode == QFileDialog::AcceptSave ? QStringLiteral("save dialog")
                                                          : QStringLiteral("open dialog");
    // The two checks return what is wrong with a modal, so an empty string means that it is of
    // that kind.
    if (SaveQuestionProblem(seen).isEmpty())
        return QStringLiteral("question");
    if (ErrorBoxProblem(seen).isEmpty())
        return QStringLiteral("error box");
    return seen.className + QStringLiteral(" ") + seen.text;
}

// A key as QTest gives it.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

} // namespace

// QTest columns and QFETCH need types the meta-type system knows. The macro has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Key)

class FileKeysTest : public QObject {
    Q_OBJECT
private slots:
    void fileKeysAsTheirItems_data();
    void fileKeysAsTheirItems();
    void f10TakesTheKeysToTheMenuBar();
    void ctrlTabTypesATab();
    void fileKeysWaitWhileWorkRuns_data();
    void fileKeysWaitWhileWorkRuns();

private:
    // Runs one command on a fresh window from `start`, the modals answered by
    // `answers` ("cancel", "no", "yes" for the question; a file name under the
    // folder for a dialog, "" to cancel it); `press` gives the command.
    Outcome Run(Start start, const QStringList& answers,
                const std::function<void(Windows&)>& press);
};

// Builds the folder, the files and the window anew, queues the answers, gives the command and
// reads the result back into plain values. Nothing carries over from one run to the next, so two
// outcomes differ only through what `press` did.
Outcome FileKeysTest::Run(Start start, const QStringList& answers,
                          const std::function<void(Windows&)>& press) {
    // Declared before the window, so it is destroyed after it and the files stay in place as long
    // as the window lives.
    QTemporaryDir dir;
    const QString oldPath = dir.filePath(QStringLiteral("old.txt"));
    const QString newPath = dir.filePath(QStringLiteral("new.txt"));
    // There is no line break at the end on purpose: opening adds one to the text, so old.txt
    // changes on a save even when nothing was typed.
    RawWrite(oldPath, "old\r\ntext");
    // A name that can be neither read nor written as a file.
    if (::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600) != 0)
        qWarning("no pipe");
    Outcome outcome;
    Windows w;
    // Opened by name and not through the menu, so that no open dialog gets into the list of
    // modals.
    if (start == Start::Opened || start == Start::OpenedAndTyped)
        w.form.OpenNamedFile(FromQt(oldPath.toLocal8Bit()));
    if (start == Start::Typed || start == Start::OpenedAndTyped) {
        // Puts the typing after the opened text. With Start::Typed the text is empty before, and "
        // more" is the whole of it.
        w.form.Memo1->MoveCaret(textview::Motion::End);
        w.TypeText(QStringLiteral(" more"));
    }
    // The answers are queued before the command because the modals come up while `press` runs.
    // Their order is the order of the modals: {"old.txt", "no"} chooses the file first and then
    // clicks No. The fixed words are tested before file names, so a file in a row cannot be called
    // "ok" or "cancel".
    for (const QString& answer : answers) {
        if (answer == QStringLiteral("cancel"))
            w.modals.Click(QMessageBox::Cancel);
        else if (answer == QStringLiteral("no"))
            w.modals.Click(QMessageBox::No);
        else if (answer == QStringLiteral("yes"))
            w.modals.Click(QMessageBox::Yes);
        else if (answer == QStringLiteral("ok"))
            w.modals.Click(QMessageBox::Ok);
        else if (answer.isEmpty())
            w.modals.Cancel();
        else
            w.modals.Choose(dir.filePath(answer));
    }
    press(w);
    // QVERIFY returns without a value and cannot be used in a function that returns an Outcome, so
    // trouble with the modals is given as a warning.
    if (!w.modals.Finished())
        qWarning("%s", qPrintable(w.modals.Problems()));
    for (const SeenModal& seen : w.modals.Seen())
        outcome.modals << Kind(seen);
    outcome.text = w.form.MemoText();
    outcome.modified = w.Modified();
    // Cuts the folder off the name, so that old.txt in one temporary folder equals old.txt in
    // another. A name outside the folder stays whole.
    const std::string folder = FromQt(dir.path().toLocal8Bit()) + "/";
    outcome.fileName = w.form.State().CurrentFileName;
    if (outcome.fileName.starts_with(folder))
        outcome.fileName.erase(0, folder.size());
    // "-" stands for a file that could not be read, which keeps a missing file apart from an empty
    // one.
    outcome.oldFile = RawRead(oldPath).value_or("-");
    outcome.newFile = RawRead(newPath).value_or("-");
    outcome.contactShown = w.contact.isVisible();
    outcome.mainShown = w.form.isVisible();
    return outcome;
}

// A row gives the key, the item it must equal, the start, the answers, and then what must come of
// it: the modals, the modified mark and the file written. An empty `written` means that no file
// has to equal the text at the end.
void FileKeysTest::fileKeysAsTheirItems_data() {
    QTest::addColumn<Key>("key");
    QTest::addColumn<QString>("item");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("modals");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("written"); // the file that ends up holding the text
    const Key ctrlN{Qt::Key_N, Qt::ControlModifier};
    const Key ctrlO{Qt::Key_O, Qt::ControlModifier};
    const Key ctrlS{Qt::Key_S, Qt::ControlModifier};
    const Key ctrlShiftS{Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier};
    const Key ctrlQ{Qt::Key_Q, Qt::ControlModifier};
    const QStringList none;
    const QString q = QStringLiteral("question");
    const QString open = QStringLiteral("open dialog");
    const QString save = QStringLiteral("save dialog");
    const QString error = QStringLiteral("error box");
    // Makes each row twice. The tag's last word is more than a label: the test reads from it which
    // field gets the key.
    for (const char* from : {"text", "password"}) {
        const auto row = [from](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1, from the %2").arg(what, from)));
        };
        row("Ctrl+N, nothing typed") << ctrlN << QStringLiteral("New") << Start::Opened << none
                                     << none << false << QString();
        row("Ctrl+N, typed, Cancel")
            << ctrlN << QStringLiteral("New") << Start::Typed << QStringList{"cancel"}
            << QStringList{q} << true << QString();
        // Yes leads on to the save dialog, as the text has no name yet. `written` stays empty
        // although new.txt is saved, because New empties the text afterwards and the two no longer
        // match.
        row("Ctrl+N, typed, Yes, saved")
            << ctrlN << QStringLiteral("New") << Start::Typed << QStringList{"yes", "new.txt"}
            << QStringList{q, save} << false << QString();
        row("Ctrl+O, chosen") << ctrlO << QStringLiteral("Open") << Start::Empty
                              << QStringList{"old.txt"} << QStringList{open} << false << QString();
        // The dialog comes before the question here, unlike with New. After No the text still
        // counts as modified.
        row("Ctrl+O, typed, chosen, No")
            << ctrlO << QStringLiteral("Open") << Start::Typed << QStringList{"old.txt", "no"}
            << QStringList{open, q} << true << QString();
        row("Ctrl+O, dialog cancelled")
            << ctrlO << QStringLiteral("Open") << Start::Typed << QStringList{""}
            << QStringList{open} << true << QString();
        row("Ctrl+O of a pipe: the error box")
            << ctrlO << QStringLiteral("Open") << Start::Empty << QStringList{"pipe", "ok"}
            << QStringList{open, error} << false << QString();
        row("Ctrl+S, typed") << ctrlS << QStringLiteral("Save") << Start::OpenedAndTyped << none
                             << none << false << QStringLiteral("old.txt");
        // Save writes even with nothing typed: old.txt must equal the text, which has the line
        // break added by opening.
        row("Ctrl+S, nothing typed") << ctrlS << QStringLiteral("Save") << Start::Opened << none
                                     << none << false << QStringLiteral("old.txt");
        // With no current file, Save brings up no modal and leaves the modified mark set.
        row("Ctrl+S without a name")
            << ctrlS << QStringLiteral("Save") << Start::Typed << none << none << true << QString();
        row("Ctrl+Shift+S, chosen")
            << ctrlShiftS << QStringLiteral("Save as...") << Start::Typed << QStringList{"new.txt"}
            << QStringList{save} << false << QStringLiteral("new.txt");
        // Starts from an opened and changed old.txt, to show that cancelling leaves the current
        // file's bytes alone too.
        row("Ctrl+Shift+S, dialog cancelled")
            << ctrlShiftS << QStringLiteral("Save as...") << Start::OpenedAndTyped
            << QStringList{""} << QStringList{save} << true << QString();
        row("Ctrl+Shift+S onto a pipe: the error box")
            << ctrlShiftS << QStringLiteral("Save as...") << Start::Typed
            << QStringList{"pipe", "ok"} << QStringList{save, error} << true << QString();
        row("Ctrl+Q, nothing typed") << ctrlQ << QStringLiteral("Quit") << Start::Empty << none
                                     << none << false << QString();
        row("Ctrl+Q, typed, Cancel")
            << ctrlQ << QStringLiteral("Quit") << Start::Typed << QStringList{"cancel"}
            << QStringList{q} << true << QString();
        // No quits without saving, so the modified mark stays set while the contact window comes
        // up.
        row("Ctrl+Q, typed, No") << ctrlQ << QStringLiteral("Quit") << Start::Typed
                                 << QStringList{"no"} << QStringList{q} << true << QString();
    }
}

// Gives the same command twice, by the item and by the key, on separate windows with the same
// start and answers, and compares the two outcomes. The row's expectations come after that.
void FileKeysTest::fileKeysAsTheirItems() {
    QFETCH(Key, key);
    QFETCH(QString, item);
    QFETCH(Start, start);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, modals);
    QFETCH(bool, modified);
    QFETCH(QString, written);
    // The tag ends in "text" or "password", as the data function put it together.
    const bool fromPassword = QString::fromLatin1(QTest::currentDataTag()).endsWith("password");

    const Outcome byItem = Run(start, answers, [&](Windows& w) {
        QAction* action = nullptr;
        // Menu texts can carry an & that marks the access key, so it is taken out before comparing
        // with the row's item.
        for (QAction* a : w.form.File1->actions())
            if (a->text().remove(u'&') == item)
                action = a;
        // Leaves only the lambda when it fails. The failure is recorded, but Run still goes on to
        // collect its outcome.
        QVERIFY(action);
        action->trigger();
    });
    const Outcome byKey = Run(start, answers, [&](Windows& w) {
        // The cast gives both branches one type, as the password field and the text area are of
        // different classes.
        QWidget* target = fromPassword ? static_cast<QWidget*>(w.form.Edit2) : w.form.Memo1;
        target->setFocus();
        QTest::keyClick(target, key.key, key.modifiers);
    });
    QVERIFY2(byKey == byItem, qPrintable(QStringLiteral("by the key: %1\nby the item: %2")
                                             .arg(Describe(byKey), Describe(byItem))));
    // And the item did what the row says, so the two agree on something.
    QCOMPARE(byKey.modals, modals);
    // Checking the key's outcome is enough, since it has just been found equal to the item's.
    QCOMPARE(byKey.modified, modified);
    // A row that does not write old.txt expects its first bytes, still without the line break at
    // the end.
    if (written == QStringLiteral("old.txt"))
        QCOMPARE(byKey.oldFile, byKey.text);
    else
        QCOMPARE(byKey.oldFile, std::string("old\r\ntext"));
    // new.txt must be missing unless a save dialog came together with another modal. So a
    // cancelled save dialog, {save}, is checked, while {question, save} is not, as there new.txt
    // holds text that has left the window.
    if (written == QStringLiteral("new.txt"))
        QCOMPARE(byKey.newFile, byKey.text);
    else if (!modals.contains(QStringLiteral("save dialog")) || modals.size() == 1)
        QCOMPARE(byKey.newFile, std::string("-"));
    // Quitting shows the contact window both with nothing to ask and after No; Cancel alone keeps
    // it hidden.
    if (item == QStringLiteral("Quit"))
        QCOMPARE(byKey.contactShown, answers != QStringList{"cancel"});
}

void FileKeysTest::f10TakesTheKeysToTheMenuBar() {
    Windows w;
    w.form.Memo1->setFocus();
    QTest::keyClick(w.form.Memo1, Qt::Key_F10);
    // The first title lit, no menu open, the bar holding the keys.
    QCOMPARE(w.form.MainMenu1->activeAction(), w.form.File1->menuAction());
    // F10 lights the title without opening its menu, which takes a further key.
    QVERIFY(!w.form.File1->isVisible());
    QCOMPARE(QApplication::focusWidget(), w.form.MainMenu1);
    // The arrows go along the bar and open its menus, as after Alt.
    QTest::keyClick(w.form.MainMenu1, Qt::Key_Right);
    QCOMPARE(w.form.MainMenu1->activeAction(), w.form.Edit1->menuAction());
    // Down opens the menu under the lit title. The checks after it wait, as the menu may show and
    // hide only when events are handled.
    QTest::keyClick(w.form.MainMenu1, Qt::Key_Down);
    QTRY_VERIFY(w.form.Edit1->isVisible());
    QTest::keyClick(w.form.Edit1, Qt::Key_Escape);
    QTRY_VERIFY(!w.form.Edit1->isVisible());
    // The first Escape closed the menu and left the bar active; this second one leaves the bar and
    // returns the focus to where it was before F10.
    QTest::keyClick(w.form.MainMenu1, Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), w.form.Memo1);
    QCOMPARE(w.form.MainMenu1->activeAction(), nullptr);

    // F10 again gives the keys back, from the password field too.
    w.form.Edit2->setFocus();
    QTest::keyClick(w.form.Edit2, Qt::Key_F10);
    QCOMPARE(QApplication::focusWidget(), w.form.MainMenu1);
    QTest::keyClick(w.form.MainMenu1, Qt::Key_F10);
    QCOMPARE(w.form.MainMenu1->activeAction(), nullptr);
    QTRY_COMPARE(QApplication::focusWidget(), w.form.Edit2);
    // Neither F10 nor the arrows may have ended up as text in a field.
    QVERIFY(w.form.Edit2->text().isEmpty());
    QVERIFY(!w.Modified());
}

void FileKeysTest::ctrlTabTypesATab() {
    Windows w;
    w.form.SetMemoText("ab");
    w.form.Memo1->setFocus();
    // Selects "b", so the tab has to replace it and "ab" becomes "a\t", not "a\tb".
    w.form.Memo1->SetSelection(1, 2);
    QTest::keyClick(w.form.Memo1, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(w.form.MemoText(), std::string("a\t"));
    QCOMPARE(QApplication::focusWidget(), w.form.Memo1);
    QVERIFY(w.Modified());
    // An edit like any other: Undo gives the selection's text back.
    w.form.Memo1->undo();
    QCOMPARE(w.form.MemoText(), std::string("ab"));
    w.form.Memo1->MoveCaret(textview::Motion::End);
    // A letter typed straight after shows that the caret stands behind the tab and the text area
    // still has the keys.
    QTest::keyClick(w.form.Memo1, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(w.form.Memo1, Qt::Key_C);
    QCOMPARE(w.form.MemoText(), std::string("ab\tc"));
    // Tab alone still moves on.
    QTest::keyClick(w.form.Memo1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.form.Edit2);
    QCOMPARE(w.form.MemoText(), std::string("ab\tc"));
}

void FileKeysTest::fileKeysWaitWhileWorkRuns_data() {
    QTest::addColumn<Key>("key");
    QTest::newRow("Ctrl+S") << Key{Qt::Key_S, Qt::ControlModifier};
    QTest::newRow("Ctrl+Shift+S") << Key{Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier};
    QTest::newRow("Ctrl+O") << Key{Qt::Key_O, Qt::ControlModifier};
    QTest::newRow("Ctrl+N") << Key{Qt::Key_N, Qt::ControlModifier};
    QTest::newRow("Ctrl+Q") << Key{Qt::Key_Q, Qt::ControlModifier};
}

// A file key pressed again while a long save works, as its progress window
// comes up and before it holds the keyboard: the save runs to its end alone,
// and the key starts nothing inside it.
void FileKeysTest::fileKeysWaitWhileWorkRuns() {
    QFETCH(Key, key);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.txt"));
    // Short bytes unlike the text, so the comparison at the end shows that the save really wrote.
    RawWrite(path, "old");
    Windows w;
    w.form.OpenNamedFile(FromQt(path.toLocal8Bit()));
    const std::string text = support::SeveralSlicesOfText();
    w.form.SetMemoText(text);
    // Typing sets the modified mark, which the save then has to clear.
    w.TypeText(QStringLiteral("x"));
    // This setting is shared by all rows, so it is put back right after the save and before the
    // first check that could leave the test early.
    const int was = windows::LongWork::showAfterMs;
    // With no delay the progress window comes up however fast the machine is.
    windows::LongWork::showAfterMs = 0;
    w.modals.Allow("windows::ProgressWindow");
    int shown = 0;
    // Sees the events of the whole application and returns false, so they go on to their receivers
    // unchanged.
    struct Watch : QObject {
        std::function<void()> onShow;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<windows::ProgressWindow*>(watched))
                onShow();
            return false;
        }
    } watch;
    // Set before the filter is installed, as calling an empty std::function throws. Only the first
    // showing sends the key, but later ones are counted too.
    watch.onShow = [&] {
        if (shown++ > 0)
            return;
        // Queued, so the key comes when the save next lets events through and not inside the Show
        // event itself. It goes to the form's window and not to a widget, so Qt finds the receiver
        // as for a real key press.
        QMetaObject::invokeMethod(
            &w.form, [&] { QTest::keyClick(w.form.windowHandle(), key.key, key.modifiers); },
            Qt::QueuedConnection);
    };
    qApp->installEventFilter(&watch);
    w.form.Save1->trigger();
    qApp->removeEventFilter(&watch);
    windows::LongWork::showAfterMs = was;
    QCOMPARE(shown, 1);
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QStringList seen;
    // The progress window belongs to the save. Anything else, such as an open dialog from Ctrl+O,
    // would have been started by the key.
    for (const SeenModal& modal : w.modals.Seen())
        if (modal.className != QStringLiteral("windows::ProgressWindow"))
            seen << Kind(modal);
    QCOMPARE(seen, QStringList());
    // The file must hold the whole text, and a Ctrl+N that got through would have emptied it.
    QCOMPARE(RawRead(path), std::optional<std::string>(w.form.MemoText()));
    QVERIFY(!w.Modified());
    // These two would catch a Ctrl+Q that got through, as quitting brings up the contact window.
    QVERIFY(w.form.isVisible());
    QVERIFY(!w.contact.isVisible());
}

QTEST_MAIN(FileKeysTest)
#include "file_keys_test.moc"

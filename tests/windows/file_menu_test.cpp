// The File menu with the real file dialogs: the whole road from typing to
// decrypting a saved message, what Open and Save make of bytes, and failures.
#include "fixture.h"

#include "textview/textview.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace windows_test;

namespace {

// Gives 255 bytes, 0x01 to 0xFF in order. The counter is an int because a char type could not
// reach 256 to end the loop.
std::string EveryByteButNul() {
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

} // namespace

class FileMenuTest : public QObject {
    Q_OBJECT
private slots:
    void typicalRoad();
    void openReadsLines_data();
    void openReadsLines();
    void openOfMissingName();
    void saveWritesExactBytes();
    void saveWithoutNameDoesNothing();
    void saveAsKeepsReplacedFileInTrash();
    void failedSave_data();
    void failedSave();
    void openOfPipeFails();
    void openCancelledChangesNothing();
    void fileTypes();
};

// Types, encrypts, saves, clears, opens and decrypts in one window, so each step works on what the
// step before it left behind.
void FileMenuTest::typicalRoad() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Windows w;
    const QString path = dir.filePath(QStringLiteral("letter.txt"));

    w.TypeText(QStringLiteral("Dear friend,\nthe caf\u00e9 costs 5 \u20ac.\n\nBye"));
    // The text is kept as single bytes with CR LF breaks: a typed line break becomes two bytes, é
    // becomes 0xE9 and the euro sign 0x80.
    const std::string typed = "Dear friend,\r\nthe caf\xE9 costs 5 \x80.\r\n\r\nBye";
    QCOMPARE(w.form.MemoText(), typed);
    TypeKeys(w.form.Edit2, QStringLiteral("s3cret"));
    QCOMPARE(w.form.State().Password.str(), std::string("s3cret"));

    w.form.Encrypt1->trigger();
    const std::string message = w.form.MemoText();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]+$"))
                 .match(QString::fromStdString(message))
                 .hasMatch(),
             message.c_str());
    // Two hex digits for each byte of the text and of the password with an "@" after it: 40 bytes
    // of text and 7 of "s3cret@" make 94 digits.
    QCOMPARE(message.size(), 2 * (typed.size() + std::string("s3cret@").size()));
    // Encrypting clears the password in the field and in the state, which is why it is typed again
    // before decrypting.
    QVERIFY(w.form.Edit2->text().isEmpty());
    QVERIFY(w.form.State().Password.empty());

    w.modals.Choose(path);
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.modals.Seen().at(0).acceptMode, QFileDialog::AcceptSave);
    // Saving adds nothing, so the line break found after opening comes from the reader.
    QCOMPARE(RawRead(path), message);
    QVERIFY(!w.Modified());

    // No answer is queued: the text was just saved, so New has nothing to ask.
    w.form.New1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), std::string());

    w.modals.Choose(path);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    // Index 1, as the save dialog is still in the list at 0 and New added nothing.
    QCOMPARE(w.modals.Seen().at(1).acceptMode, QFileDialog::AcceptOpen);
    // The reader ends the last line with a line break.
    QCOMPARE(w.form.MemoText(), message + "\r\n");

    TypeKeys(w.form.Edit2, QStringLiteral("s3cret"));
    w.form.Decrypting1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    // The line break that opening put behind the hex digits must not disturb decrypting: the 40
    // typed bytes come back exactly.
    QCOMPARE(w.form.MemoText(), typed);
}

// Pairs of a file's bytes and the text they must become. Apart from the empty file, the text ends
// with CR LF whether or not the file did.
void FileMenuTest::openReadsLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("last line unended") << QByteArray("one\r\ntwo") << QByteArray("one\r\ntwo\r\n");
    // LF alone does not end a line, so "a\nb" is one line and gets a single break, at its end.
    QTest::newRow("lone LF is a character") << QByteArray("a\nb") << QByteArray("a\nb\r\n");
    QTest::newRow("lone CR ends a line") << QByteArray("a\rb") << QByteArray("a\r\nb\r\n");
    // Reading stops at the byte 0x1A: "cd" is dropped, and the line cut short there still gets its
    // break.
    QTest::newRow("Ctrl+Z ends the text") << QByteArray("ab\x1A\r\ncd") << QByteArray("ab\r\n");
    const std::string high = "\x80\x81\x8D\x8F\x90\x9D\xA0\xFF";
    // Bytes from 0x80 up come through unchanged, with just the break added.
    QTest::newRow("high bytes") << ToQt(high) << ToQt(high + "\r\n");
    // No line was read, so there is none to end and no break is added.
    QTest::newRow("empty file") << QByteArray() << QByteArray();
}

void FileMenuTest::openReadsLines() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    RawWrite(path, FromQt(file));
    Windows w;

    w.modals.Choose(path);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), FromQt(text));
    // Opening leaves the text unmodified even where it differs from the file, as with
    // "one\r\ntwo", which gained a break.
    QVERIFY(!w.Modified());
    QCOMPARE(w.form.State().CurrentFileName, dir.filePath(QStringLiteral("in.txt")).toStdString());
}

// The open dialog takes a name that does not exist: an empty text under it.
void FileMenuTest::openOfMissingName() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.txt"));
    Windows w;
    // Gives the window a text that opening has to replace; no save question is expected, so no
    // answer to one is queued.
    w.form.SetMemoText("old");
    w.modals.Choose(path);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), std::string());
    QCOMPARE(w.form.State().CurrentFileName, path.toStdString());
    // Opening must not create the file. It comes into being with the save below.
    QVERIFY(!QFileInfo::exists(path));

    w.TypeText(QStringLiteral("now"));
    w.form.Save1->trigger();
    QCOMPARE(RawRead(path), std::string("now"));
}

void FileMenuTest::saveWritesExactBytes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.txt"));
    Windows w;
    // Adds lone CR, CR LF and lone LF in a row, to show that saving does not even out line breaks.
    // The 0x1A among the bytes, at which reading would stop, must be written like the others.
    const std::string bytes = EveryByteButNul() + "\r\r\n\n\r";
    w.form.SetMemoText(bytes);

    w.modals.Choose(path);
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(RawRead(path), bytes);

    // Save goes to the same file without asking.
    w.form.Memo1->MoveCaret(textview::Motion::Start);
    // The caret was moved to the start, so the file must now begin with "x" and go on with the
    // same bytes.
    w.TypeText(QStringLiteral("x"));
    QVERIFY(w.Modified());
    w.form.Save1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(RawRead(path), "x" + bytes);
    QVERIFY(!w.Modified());
}

void FileMenuTest::saveWithoutNameDoesNothing() {
    Windows w;
    w.TypeText(QStringLiteral("abc"));
    w.form.Save1->trigger();
    // No answer was queued, as Save without a current file must not bring up a dialog.
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(w.Modified());
    QCOMPARE(w.form.MemoText(), std::string("abc"));
}

// Save as onto another file by the real dialog: no question, as always, and
// the file it replaced in the home Trash; Save over the current file then
// puts nothing more there.
void FileMenuTest::saveAsKeepsReplacedFileInTrash() {
    QTemporaryDir dir;
    // A home inside the temporary folder keeps the test's files out of the user's own Trash.
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(home));
    // Without this variable the data folder falls back to .local/share under HOME, which is where
    // the test looks for the Trash.
    qunsetenv("XDG_DATA_HOME");
    // Runs on the early returns of failed checks as well, so later tests get the real environment
    // back.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        // A null value means that the variable was not set, which differs from set but empty, so
        // it is removed again and not set to "".
        oldData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldData);
    });
    const QString path = QFileInfo(dir.filePath(QStringLiteral("report.txt"))).absoluteFilePath();
    RawWrite(path, "last year's report\r\n");
    Windows w;
    w.TypeText(QStringLiteral("this year's"));

    w.modals.Choose(path);
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    // Just the save dialog: replacing an existing file brought up no second modal.
    QCOMPARE(w.modals.Seen().size(), 1);
    QCOMPARE(RawRead(path), std::string("this year's"));
    QVERIFY(!w.Modified());
    const QString trash = home + QStringLiteral("/.local/share/Trash");
    QCOMPARE(RawRead(trash + QStringLiteral("/files/report.txt")),
             std::string("last year's report\r\n"));
    // A missing info file becomes an empty string, which fails the pattern below with a readable
    // message.
    const std::string info =
        RawRead(trash + QStringLiteral("/info/report.txt.trashinfo")).value_or("");
    // The Trash records the real path, so links on the way to the temporary folder have to be
    // resolved before comparing.
    const QString real = QFileInfo(path).canonicalFilePath();
    // The path is escaped because its dots and other signs would act as pattern characters. The
    // date is checked for its form, as its value changes with each run.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[Trash Info\\]\nPath=") +
                                QRegularExpression::escape(real) +
                                QStringLiteral("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT"
                                               "\\d\\d:\\d\\d:\\d\\d\n$"))
                 .match(QString::fromStdString(info))
                 .hasMatch(),
             info.c_str());

    w.TypeText(QStringLiteral(", revised"));
    w.form.Save1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(RawRead(path), std::string("this year's, revised"));
    // A second file put into the Trash would show as another entry beside report.txt.
    QCOMPARE(
        QDir(trash + QStringLiteral("/files")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList{QStringLiteral("report.txt")});
}

// Two ways for a save to fail: the folder to write in is missing, or the name is taken by
// something that is not a regular file.
void FileMenuTest::failedSave_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pipe");
    QTest::newRow("folder that does not exist") << QStringLiteral("missing/out.txt") << false;
    QTest::newRow("a pipe") << QStringLiteral("pipe") << true;
}

void FileMenuTest::failedSave() {
    QFETCH(QString, name);
    QFETCH(bool, pipe);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Windows w;
    w.TypeText(QStringLiteral("keep me"));

    // Two answers in a row: the first for the save dialog, the second for the error box that
    // follows it.
    w.modals.Choose(path).Click(QMessageBox::Ok);
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.modals.Seen().size(), 2);
    const QString problem = ErrorBoxProblem(w.modals.Seen().at(1));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // A failed save keeps both the text and the modified mark, so the user can try again under
    // another name.
    QVERIFY(w.Modified());
    QCOMPARE(w.form.MemoText(), std::string("keep me"));
    // Holds for both rows: nothing was created in the missing folder, and the pipe was not
    // replaced by a regular file.
    QCOMPARE(QFileInfo(path).isFile(), false);
}

void FileMenuTest::openOfPipeFails() {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    // A document is opened first, so there is a text and a name that the failed open could spoil.
    RawWrite(path, "doc\r\n");
    Windows w;
    w.modals.Choose(path);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    w.modals.Choose(pipe).Click(QMessageBox::Ok);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    // Index 2, after the dialogs of the first and the second open.
    const QString problem = ErrorBoxProblem(w.modals.Seen().at(2));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(w.form.MemoText(), std::string("doc\r\n"));
    QCOMPARE(w.form.State().CurrentFileName, path.toStdString());
    QVERIFY(!w.Modified());
}

void FileMenuTest::openCancelledChangesNothing() {
    Windows w;
    // Typing makes the text modified, the state in which opening another file brings the save
    // question.
    w.TypeText(QStringLiteral("mine"));
    // No save question either: it comes only once a file was chosen.
    w.modals.Cancel();
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), std::string("mine"));
    QVERIFY(w.Modified());
}

// The class with Q_OBJECT stands in a .cpp file, so its moc output is included right here. The
// test defined below still runs, as its slot is declared in the class.
QTEST_MAIN(FileMenuTest)
#include "file_menu_test.moc"

// The dialog's file types: the first matches ".txt" in any letter case, the
// second every name, and picking a type leaves the name alone.
void FileMenuTest::fileTypes() {
    QTemporaryDir dir;
    Windows w;
    // The file need not exist. Opening it makes notes.md the current name, which the save dialog
    // then offers.
    w.modals.Choose(dir.filePath(QStringLiteral("notes.md")));
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    QStringList filters;
    QString nameAfterSwitching;
    bool matchesAnyCase = false, matchesEverything = false;
    // Stores what it sees in locals that are checked after the dialog has closed, because a failed
    // check in here would leave just the lambda.
    w.modals.Inspect([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        auto matches = [](const QString& filter, const QString& name) {
            // Takes what follows the last "(" and drops the closing bracket, as the label has
            // brackets of its own: "All Files (*.*) (*)" would give "*".
            const QString patterns = filter.section(QChar(u'('), -1).chopped(1);
            // One matching pattern is enough. The match is case sensitive, so the patterns
            // themselves have to cover the letter cases.
            for (const QString& pattern : patterns.split(QChar(u' ')))
                if (QRegularExpression::fromWildcard(pattern, Qt::CaseSensitive)
                        .match(name)
                        .hasMatch())
                    return true;
            return false;
        };
        matchesAnyCase = matches(filters.value(0), QStringLiteral("a.txt")) &&
                         matches(filters.value(0), QStringLiteral("B.TXT")) &&
                         matches(filters.value(0), QStringLiteral("c.Txt"));
        // A name without a dot, which the pattern "*.*" shown in the label would not match.
        matchesEverything = matches(filters.value(1), QStringLiteral("no-dot"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // If either widget is not found, the name stays empty and the last check fails.
        if (types && name) {
            // Switches to the second type and back, so the change to the .txt type is tried as
            // well.
            for (int index : {1, 0}) {
                types->setCurrentIndex(index);
                // Setting the index from code does not emit activated, which a user's choice does,
                // so it is emitted by hand.
                emit types->activated(index);
            }
            nameAfterSwitching = name->text();
        }
    });
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    // Comes before the list is indexed, as a failure here leaves the test in time.
    QCOMPARE(filters.size(), 2);
    QVERIFY2(filters[0].startsWith(QStringLiteral("Texte Files (*.txt) (")),
             qPrintable(filters[0]));
    QVERIFY2(filters[1].startsWith(QStringLiteral("All Files (*.*) (")), qPrintable(filters[1]));
    QVERIFY(matchesAnyCase);
    QVERIFY(matchesEverything);
    QCOMPARE(nameAfterSwitching, QStringLiteral("notes.md"));
}

// A large file is opened where the system maps it. When another program
// cuts it short while it is open (a real truncate), reading what was lost
// does not end the program: the error box says so once, the text keeps its
// length and what was typed, and Save writes it whole.
#include "fixture.h"

#include "editor/filelayer.h"
#include "textview/textview.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <unistd.h>

using namespace windows_test;

class MappedFileTest : public QObject {
    Q_OBJECT
private slots:
    void fileCutShortWhileOpen();
};

void MappedFileTest::fileCutShortWhileOpen() {
    QTemporaryDir dir;
    const std::string path =
        QFile::encodeName(dir.filePath(QStringLiteral("large.txt"))).toStdString();
    std::string text;
    while (text.size() < 3 * editor::MapFrom)
        text += "a line of the large file\r\n";
    RawWrite(path, text);
    // Mapped whatever the room: on a machine with room it would be read.
    editor::MapAlwaysFrom() = editor::MapFrom;
    Windows w;
    w.form.OpenNamedFile(path);
    editor::MapAlwaysFrom() = SIZE_MAX;
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText().size(), text.size());
    w.form.Memo1->SetCaret(0);
    w.TypeText(QStringLiteral("typed "));

    QCOMPARE(::truncate(path.c_str(), static_cast<off_t>(editor::MapFrom)), 0);
    w.modals.Click(QMessageBox::Ok);
    const std::string read = w.form.MemoText(); // reads every page, the lost ones too
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.modals.Seen().size(), 1);
    const QString problem = ErrorBoxProblem(w.modals.Seen().at(0));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(w.modals.Seen().at(0).text, QStringLiteral("Read beyond end of file."));
    QCOMPARE(read.size(), text.size() + 6);
    QVERIFY(read.starts_with("typed " + text.substr(0, 1000)));
    QCOMPARE(read.substr(6, editor::MapFrom), text.substr(0, editor::MapFrom));
    QCOMPARE(read.substr(6 + editor::MapFrom), std::string(text.size() - editor::MapFrom, '\0'));

    // Once: the text read again, and drawn, tells nothing more.
    QCOMPARE(w.form.MemoText(), read);
    w.form.Memo1->viewport()->repaint();
    QTest::qWait(200);
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.modals.Seen().size(), 1);
}

QTEST_MAIN(MappedFileTest)
#include "mapped_file_test.moc"

// A mapped text is the file's own pages, so another program's change to the
// file while it is open reaches the text. The real tools change it here (cp
// over it, a shell's truncate, dd in place, cp -p and touch -r putting the
// time back): the program goes on, says "Read beyond end of file." once
// where pages were lost, keeps what was typed, and Save asks about the
// change before it writes what the text holds, by rename or in place. A link
// another user plants at the file's name, or on a folder of its path, is
// not written through.
#include "fixture.h"

#include "editor/filelayer.h"
#include "os/mapping.h"
#include "textview/textview.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace windows_test;

namespace {

const QString Question = QStringLiteral(
    "The file has been changed by another program since it was opened or saved. Overwrite it?");
const QString Lost = QStringLiteral("Read beyond end of file.");

// Lines of one length, numbered: where a change lands shows.
std::string Lines(const char* what, std::size_t size) {
    std::string text;
    char line[64];
    for (int i = 0; text.size() < size; ++i) {
        std::snprintf(line, sizeof line, "%08d %s\r\n", i, what);
        text += line;
    }
    return text;
}

// File > Open of `file`, which the text then maps whatever the room.
void OpenMapped(Windows& w, const QString& file) {
    // A save that syncs on a loaded disk may take long enough to show it.
    w.modals.Allow("windows::ProgressWindow");
    editor::MapAlwaysFrom() = editor::MapFrom;
    w.modals.Choose(file);
    w.form.Open1->trigger();
    editor::MapAlwaysFrom() = SIZE_MAX;
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    QVERIFY2(os::IsMapped(st.st_dev, st.st_ino), "the text does not map the file");
}

// Another program: `script` run by sh with `names` as $1, $2 ..., as `user`
// when one is given; its status (-2: it could not be started).
int Shell(const QString& script, const QStringList& names, const QString& user = {}) {
    QStringList arguments{QStringLiteral("-ec"), script, QStringLiteral("sh")};
    arguments += names;
    if (user.isEmpty())
        return QProcess::execute(QStringLiteral("/bin/sh"), arguments);
    arguments.prepend(QStringLiteral("/bin/sh"));
    arguments = QStringList{QStringLiteral("-u"), user, QStringLiteral("--")} + arguments;
    return QProcess::execute(QStringLiteral("runuser"), arguments);
}

// The kernel stamps times in ticks of a few milliseconds: a change in the
// tick of the open could carry the time the file had.
void PassTheClock() {
    QTest::qWait(20);
}

} // namespace

class MappedChangesTest : public QObject {
    Q_OBJECT
private slots:
    void changedByAnotherProgram_data();
    void changedByAnotherProgram();
    void plantedLink_data();
    void plantedLink();
};

void MappedChangesTest::changedByAnotherProgram_data() {
    QTest::addColumn<QString>("change");  // $1 the file, $2 theirs, $3 theirs shorter
    QTest::addColumn<bool>("lost");       // pages were lost under the text
    QTest::addColumn<bool>("secondName"); // a hard link: the in-place road
    QTest::addColumn<bool>("readFirst");  // the whole text read before Save
    const struct {
        const char* name;
        const char* change;
        bool lost;
        bool startKept; // the text's first page the file still holds
    } changes[] = {
        {"cp of a file of the same size over it", "cp \"$2\" \"$1\"", false, true},
        {"cp of a shorter file over it", "cp \"$3\" \"$1\"", true, true},
        {"a shell's truncate", ": > \"$1\"", true, false},
        {"dd conv=notrunc in place",
         "printf 'PATCHED BY DD' | dd of=\"$1\" bs=1 seek=1048000 conv=notrunc status=none", false,
         true},
        {"cp -p of a file of the same size and time", "touch -r \"$1\" \"$2\"; cp -p \"$2\" \"$1\"",
         false, true},
        {"cp, then touch -r to the time it had",
         "touch -r \"$1\" \"$1.time\"; cp \"$2\" \"$1\"; touch -r \"$1.time\" \"$1\"; "
         "rm \"$1.time\"",
         false, true},
    };
    for (const auto& c : changes)
        for (bool secondName : {false, true})
            // Where pages past the start were lost, also a Save that meets
            // them first: the view shows the start alone.
            for (bool readFirst : {true, false})
                if (readFirst || (c.lost && c.startKept))
                    QTest::addRow("%s%s%s", c.name, secondName ? ", saved in place" : "",
                                  readFirst ? "" : ", saved unread")
                        << QString::fromLatin1(c.change) << c.lost << secondName << readFirst;
}

void MappedChangesTest::changedByAnotherProgram() {
    QFETCH(QString, change);
    QFETCH(bool, lost);
    QFETCH(bool, secondName);
    QFETCH(bool, readFirst);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.txt"));
    const std::string path = QFile::encodeName(file).toStdString();
    const std::string opened = Lines("a line of the large file as opened", 3 * editor::MapFrom);
    RawWrite(path, opened);
    // Theirs: other lines, of other lengths.
    std::string theirs = Lines("another program's", opened.size());
    theirs.resize(opened.size());
    RawWrite(dir.filePath(QStringLiteral("theirs")), theirs);
    RawWrite(dir.filePath(QStringLiteral("shorter")), theirs.substr(0, editor::MapFrom + 1234));
    if (secondName)
        QCOMPARE(::link(path.c_str(), (path + ".also").c_str()), 0);

    Windows w;
    OpenMapped(w, file);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.form.MemoText(), opened);
    w.form.Memo1->SetCaret(0);
    w.TypeText(QStringLiteral("typed "));
    QTest::keyClick(w.form.Memo1, Qt::Key_End, Qt::ControlModifier);
    w.TypeText(QStringLiteral("at the end"));

    if (!readFirst)
        QTest::keyClick(w.form.Memo1, Qt::Key_Home, Qt::ControlModifier);

    PassTheClock();
    QCOMPARE(Shell(change, {file, dir.filePath(QStringLiteral("theirs")),
                            dir.filePath(QStringLiteral("shorter"))}),
             0);
    const std::string now = RawRead(path).value_or("");
    QVERIFY(now != opened);
    // The file as it is now, its lost part zeros, between the keys.
    const std::string held =
        "typed " + now + std::string(opened.size() - now.size(), '\0') + "at the end";
    int seen = 1;
    // Every page read, the lost ones too, and drawn; or only those in sight.
    if (lost && readFirst)
        w.modals.Click(QMessageBox::Ok);
    const std::string read = readFirst ? w.form.MemoText() : std::string();
    w.form.Memo1->viewport()->repaint();
    QTest::qWait(100);
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    if (lost && readFirst) {
        QCOMPARE(w.modals.Seen().size(), ++seen);
        const QString problem = ErrorBoxProblem(w.modals.Seen().at(1));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(w.modals.Seen().at(1).text, Lost);
    }
    QCOMPARE(w.modals.Seen().size(), seen);
    QVERIFY2(!readFirst || read == held, "the text is not the file as it is now");
    QVERIFY(w.Modified());

    // Asked, then written as the text holds it; a Save that met the lost
    // pages says so after.
    w.modals.Click(QMessageBox::Yes);
    if (lost && !readFirst)
        w.modals.Click(QMessageBox::Ok);
    w.form.Save1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.modals.Seen().at(seen).title, QStringLiteral("Confirm"));
    QCOMPARE(w.modals.Seen().at(seen).text, Question);
    ++seen;
    if (lost && !readFirst) {
        QCOMPARE(w.modals.Seen().size(), seen + 1);
        const QString problem = ErrorBoxProblem(w.modals.Seen().at(seen));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(w.modals.Seen().at(seen).text, Lost);
        ++seen;
    }
    QCOMPARE(w.modals.Seen().size(), seen);
    QVERIFY2(RawRead(path) == held, "the save is not what the text held");
    if (secondName) {
        QVERIFY(RawRead(path + ".also") == held);
        struct stat st {};
        QCOMPARE(::stat(path.c_str(), &st), 0);
        QCOMPARE(st.st_nlink, nlink_t(2));
    }
    QVERIFY(!w.Modified());
    QVERIFY(w.form.MemoText() == held);
    w.form.Memo1->viewport()->repaint();
    QTest::qWait(100);
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.modals.Seen().size(), seen);
    // Nothing of the save's own left: the file (and its other name) and theirs.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             secondName ? 4 : 3);
}

void MappedChangesTest::plantedLink_data() {
    QTest::addColumn<QString>("opened"); // below the shared folder
    QTest::addColumn<QString>("plant");  // run as nobody in the shared folder
    QTest::newRow("a link at the file's name")
        << QStringLiteral("report.txt")
        << QStringLiteral("rm report.txt; ln -s \"$1/report.txt\" report.txt");
    QTest::newRow("a folder link on its path")
        << QStringLiteral("dir/report.txt") << QStringLiteral("mv dir dir.gone; ln -s \"$1\" dir");
}

// A shared folder like /tmp (sticky, everyone may write to it) where another
// user's file is opened; that user then puts a link to the user's own
// private file, or folder, in its place before Save. Asked about the change,
// Save says "File access denied." and writes nothing anywhere; the text stays.
void MappedChangesTest::plantedLink() {
    QFETCH(QString, opened);
    QFETCH(QString, plant);
    if (::geteuid() != 0)
        QSKIP("another user's link can be planted only by root's tests");
    QTemporaryDir top;
    QVERIFY(QDir(top.path()).mkdir(QStringLiteral("shared")));
    QVERIFY(QDir(top.path()).mkdir(QStringLiteral("private")));
    const QString shared = top.filePath(QStringLiteral("shared"));
    const QString mine = top.filePath(QStringLiteral("private"));
    QCOMPARE(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QCOMPARE(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
    const std::string own = "the user's own bytes\r\n";
    RawWrite(mine + QStringLiteral("/report.txt"), own);
    const std::string theirs = Lines("a line of another user's report", 2 * editor::MapFrom);
    // Made by nobody, as another user makes them; written in place, theirs still.
    const int made = Shell(QStringLiteral("cd \"$1\"; mkdir dir; touch report.txt dir/report.txt"),
                           {shared}, QStringLiteral("nobody"));
    if (made == -2)
        QSKIP("runuser is not installed (package util-linux)");
    QCOMPARE(made, 0);
    RawWrite(shared + QStringLiteral("/report.txt"), theirs);
    RawWrite(shared + QStringLiteral("/dir/report.txt"), theirs);
    const QString file = shared + u'/' + opened;
    const std::string path = QFile::encodeName(file).toStdString();

    Windows w;
    OpenMapped(w, file);
    if (QTest::currentTestFailed())
        return;
    w.form.Memo1->SetCaret(0);
    w.TypeText(QStringLiteral("mine "));
    const std::string text = w.form.MemoText();
    QCOMPARE(text, "mine " + theirs);

    QCOMPARE(Shell(QStringLiteral("cd \"$2\"; ") + plant, {mine, shared}, QStringLiteral("nobody")),
             0);
    struct stat link {};
    QCOMPARE(
        ::lstat(QFile::encodeName(shared + u'/' + opened.section(u'/', 0, 0)).constData(), &link),
        0);
    QVERIFY(S_ISLNK(link.st_mode));
    QCOMPARE(link.st_uid, uid_t(65534));

    w.modals.Click(QMessageBox::Yes).Click(QMessageBox::Ok);
    w.form.Save1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.modals.Seen().size(), 3);
    QCOMPARE(w.modals.Seen().at(1).text, Question);
    const QString problem = ErrorBoxProblem(w.modals.Seen().at(2));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(w.modals.Seen().at(2).text, QStringLiteral("File access denied."));
    QVERIFY(RawRead(mine + QStringLiteral("/report.txt")) == own);
    QCOMPARE(QDir(mine).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("report.txt")});
    QVERIFY(w.Modified());
    QVERIFY(w.form.MemoText() == text);
}

QTEST_MAIN(MappedChangesTest)
#include "mapped_changes_test.moc"

// The command line: what is read from it, and the file it names opened in
// the real main window as File > Open opens one.
#include "fixture.h"

#include "windows/commandline.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace windows_test;
using windows::CommandLine;

// Tests the command line in two halves. The reading slots pass argument lists through Read to
// ReadCommandLine and compare the action, file name, arguments left for Qt and error text; the
// others hand a path straight to OpenNamedFile on a form held by the Windows fixture. Answers to
// message boxes are queued on w.modals before the call that raises them, and Finished() is checked
// right after it. The metatype lets the Action enum travel through a test data column.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void relativeNameBecomesAbsolute();
    void namedFileOpens_data();
    void namedFileOpens();
    void folderShowsTheErrorBox();
    void unsavedTextIsAskedAbout();
};

namespace {

// Runs ReadCommandLine over `args` (the program's name first).
CommandLine Read(const QStringList& args, std::vector<std::string>& storage) {
    // The caller owns the strings because qtArguments holds char pointers that are still read
    // after Read has returned. storage must therefore outlive the CommandLine.
    storage.clear();
    for (const QString& a : args)
        storage.push_back(a.toStdString());
    std::vector<char*> argv;
    // Pointers are taken only once storage is full: a push_back that reallocates would move the
    // strings and leave earlier pointers dangling.
    for (std::string& s : storage)
        argv.push_back(s.data());
    // As in main, a null pointer closes argv and is not part of the count.
    argv.push_back(nullptr);
    return windows::ReadCommandLine(static_cast<int>(storage.size()), argv.data());
}

} // namespace

void CommandLineTest::reading_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("file"); // "" for none
    QTest::addColumn<QStringList>("qt");
    QTest::addColumn<QString>("problem");
    using A = CommandLine::Action;
    const QString p = QStringLiteral("tavrinel");
    QTest::newRow("nothing") << QStringList{p} << A::Run << "" << QStringList{p} << "";
    QTest::newRow("a file") << QStringList{p, "/a/b.txt"} << A::Run << "/a/b.txt" << QStringList{p}
                            << "";
    QTest::newRow("help") << QStringList{p, "--help"} << A::Help << "" << QStringList{p} << "";
    QTest::newRow("version wins over a file")
        << QStringList{p, "/f", "--version"} << A::Version << "" << QStringList{p} << "";
    QTest::newRow("-- makes an option a name")
        << QStringList{p, "--", "--help"} << A::Run << "--help" << QStringList{p} << "";
    QTest::newRow("a lone dash is a name")
        << QStringList{p, "-"} << A::Run << "-" << QStringList{p} << "";
    // An option with a separate value takes the next argument along, -reverse stands alone, and
    // -stylesheet=x.qss carries its value itself. That leaves /f as the one file name. One dash or
    // two, the options are passed on as written and in order.
    QTest::newRow("Qt's options go to Qt, the file stays ours")
        << QStringList{p,
                       "-style",
                       "fusion",
                       "/f",
                       "--platform",
                       "xcb",
                       "-reverse",
                       "-stylesheet=x.qss",
                       "-session",
                       "s1"}
        << A::Run << "/f" << QStringList{p,
                                         "-style",
                                         "fusion",
                                         "--platform",
                                         "xcb",
                                         "-reverse",
                                         "-stylesheet=x.qss",
                                         "-session",
                                         "s1"}
        << "";
    // Here :1 belongs to -display. Taken as a name, it would turn up as the file to open.
    QTest::newRow("a value that looks like a file") << QStringList{p, "-display", ":1"} << A::Run
                                                    << "" << QStringList{p, "-display", ":1"} << "";
    QTest::newRow("unknown option") << QStringList{p, "--bogus", "/f"} << A::Refuse << ""
                                    << QStringList{p} << "unknown option --bogus";
    QTest::newRow("short unknown option")
        << QStringList{p, "-x"} << A::Refuse << "" << QStringList{p} << "unknown option -x";
    QTest::newRow("help is not a short option")
        << QStringList{p, "-help"} << A::Refuse << "" << QStringList{p} << "unknown option -help";
    QTest::newRow("Qt option without its value")
        << QStringList{p, "/f", "-platform"} << A::Refuse << "" << QStringList{p}
        << "option -platform needs a value";
    QTest::newRow("two files") << QStringList{p, "/a", "/b"} << A::Refuse << "" << QStringList{p}
                               << "one file at a time, not 2";
    // After -- even -b counts as a name, which makes two with /a.
    QTest::newRow("two files, one after --") << QStringList{p, "/a", "--", "-b"} << A::Refuse << ""
                                             << QStringList{p} << "one file at a time, not 2";
    // An empty argument is refused and not treated as if no file had been given.
    QTest::newRow("empty name") << QStringList{p, ""} << A::Refuse << "" << QStringList{p}
                                << "the file name is empty";
}

void CommandLineTest::reading() {
    QFETCH(QStringList, args);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, file);
    QFETCH(QStringList, qt);
    QFETCH(QString, problem);
    std::vector<std::string> storage;
    const CommandLine line = Read(args, storage);
    QCOMPARE(line.action, action);
    QCOMPARE(line.problem, problem.toStdString());
    // The file name and Qt's arguments are compared for Run alone; in the other rows those two
    // columns are not looked at.
    if (action != CommandLine::Action::Run)
        return;
    // A relative name comes back made absolute.
    const QString expected =
        file.isEmpty() || file.startsWith(u'/') ? file : QDir::currentPath() + u'/' + file;
    // "(none)" stands for a missing name on both sides, so a name that is present but empty would
    // not pass for no name.
    QCOMPARE(line.fileName.value_or("(none)"),
             expected.isEmpty() ? "(none)" : expected.toStdString());
    QStringList given;
    for (const char* a : line.qtArguments)
        given << QString::fromLocal8Bit(a);
    QCOMPARE(given, qt);
}

void CommandLineTest::relativeNameBecomesAbsolute() {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    char before[4096];
    // The working directory belongs to the whole process, so it is remembered here and put back
    // below.
    QVERIFY(::getcwd(before, sizeof before));
    QCOMPARE(::chdir(folder.constData()), 0);
    // Bytes that are no UTF-8 stay as they are.
    std::vector<std::string> storage;
    const CommandLine line =
        Read({QStringLiteral("tavrinel"), QString::fromLatin1("sub/caf\xE9.txt")}, storage);
    // Going back comes before the checks on the result: a failing check returns from the slot at
    // once and would leave the process inside a folder that QTemporaryDir is about to remove.
    QCOMPARE(::chdir(before), 0);
    QVERIFY(line.fileName);
    // fromLatin1 makes 0xE9 the character é, and toStdString in Read writes that as the two UTF-8
    // bytes C3 A9.
    QCOMPARE(*line.fileName, folder.toStdString() + "/sub/caf\xC3\xA9.txt");
}

void CommandLineTest::namedFileOpens_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes"); // "-" for a name that does not exist
    QTest::addColumn<QByteArray>("text");
    // All the reading rules at once: CR LF and the lone CR each end a line, the lone LF stays a
    // character, 0x1A ends the text so that e is dropped, and the unended last line gets a break.
    // The literal is split to keep e out of the hex escape.
    QTest::newRow("line rules") << QByteArray("doc.txt")
                                << QByteArray("a\r\nb\rc\nd\x1A"
                                              "e")
                                << QByteArray("a\r\nb\r\nc\nd\r\n");
    QTest::newRow("a name that is no UTF-8")
        << QByteArray("caf\xE9 \xFF.txt") << QByteArray("x") << QByteArray("x\r\n");
    QTest::newRow("a name that does not exist")
        << QByteArray("new.txt") << QByteArray("-") << QByteArray();
}

void CommandLineTest::namedFileOpens() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    // The path is put together from bytes, since a QString could not carry 0xE9 and 0xFF through
    // unchanged.
    const std::string path = QFile::encodeName(dir.path()).toStdString() + "/" + name.toStdString();
    if (bytes != "-")
        support::RawWrite(path, bytes.toStdString());
    Windows w;
    w.form.OpenNamedFile(path);
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), text.toStdString());
    QCOMPARE(w.form.State().CurrentFileName, path);
    QVERIFY(!w.Modified());
    // Save writes under that very name.
    w.TypeText(QStringLiteral("z"));
    w.form.Save1->trigger();
    // The z lands in front, so the caret stands at the start after opening. For the name that did
    // not exist, this save creates the file with z alone.
    QCOMPARE(support::RawRead(path).value_or("(none)"), "z" + text.toStdString());
    // QTemporaryDir cannot name what is no UTF-8.
    ::unlink(path.c_str());
}

void CommandLineTest::folderShowsTheErrorBox() {
    QTemporaryDir dir;
    Windows w;
    w.modals.Click(QMessageBox::Ok);
    w.form.OpenNamedFile(QFile::encodeName(dir.path()).toStdString());
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    const QString problem = ErrorBoxProblem(w.modals.Seen().at(0));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(w.form.MemoText(), std::string());
    QCOMPARE(w.form.State().CurrentFileName, std::string());
}

void CommandLineTest::unsavedTextIsAskedAbout() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    RawWrite(path, "doc\r\n");
    Windows w;
    w.TypeText(QStringLiteral("mine"));
    w.modals.Click(QMessageBox::Cancel);
    // The file exists and can be read, so it is the Cancel answer that keeps its text out of the
    // memo.
    w.form.OpenNamedFile(path.toStdString());
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    const QString problem = SaveQuestionProblem(w.modals.Seen().at(0));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(w.form.MemoText(), std::string("mine"));
    QVERIFY(w.Modified());
}

// These tests show real windows and need the application object that QTEST_MAIN creates.
QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"

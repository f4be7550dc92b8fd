// The real main window at the ends of a text's life: the box that asks before
// Save overwrites another program's change, and the session manager's end
// (the save question when the session lets the program ask, else the
// emergency copy).
#include "fixture.h"

#include "windows/endsignals.h"

#include <QSessionManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace windows_test;

namespace {

// Sets the real window against a file changed behind its back and against a session that ends, and
// compares the box shown, the bytes on disk and the window's state. A test queues its answers in
// w.modals first, then sets the command off, and only then asks Finished() and reads Seen(). The
// foreign change comes from a forked child, and HOME is turned to a temporary folder while an
// emergency copy may be written, so the copy can be looked for there.
const QString Question = QStringLiteral(
    "The file has been changed by another program since it was opened or saved. Overwrite it?");

// Another process writes the file, as another program would.
void WriteInAnotherProcess(const QString& name, const std::string& bytes) {
    // The child starts with a copy of the stdio buffers. Emptied beforehand, they hold nothing
    // that could come out a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child must not run on into the copied test: an exception ends here as status 1, and
        // _exit leaves without the exit handlers and destructors that belong to the parent.
        try {
            RawWrite(name, bytes);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    // Waiting makes the change complete before the caller goes on to Save, and collects the child.
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The home folder, for the emergency copy, for as long as the object lives.
class HomeFolder {
public:
    explicit HomeFolder(const QString& path) : before_(qgetenv("HOME")) {
        qputenv("HOME", path.toLocal8Bit());
    }
    ~HomeFolder() { qputenv("HOME", before_); }

private:
    QByteArray before_;
};

} // namespace

class RunEndTest : public QObject {
    Q_OBJECT
private slots:
    void changedFileBox_data();
    void changedFileBox();
    void sessionEnd_data();
    void sessionEnd();
    void sessionRequest();
};

void RunEndTest::changedFileBox_data() {
    QTest::addColumn<int>("answer"); // a button, or a key when negative
    QTest::addColumn<bool>("overwrites");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
    // Qt::Key_Return is 0x01000004, so its negative fits an int and cannot be taken for a button,
    // whose values are above zero. Enter presses the default button, here No.
    QTest::newRow("Enter keeps the file") << -int(Qt::Key_Return) << false;
    QTest::newRow("Esc keeps the file") << -int(Qt::Key_Escape) << false;
}

void RunEndTest::changedFileBox() {
    QFETCH(int, answer);
    QFETCH(bool, overwrites);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("doc.txt"));
    RawWrite(name, "opened\r\n");
    Windows w;
    w.modals.Choose(name);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    w.TypeText(QStringLiteral("mine "));
    // Has to fall between Open and Save. "theirs" with its line end is 8 bytes, as "opened" was,
    // so the size alone does not give the change away.
    WriteInAnotherProcess(name, "theirs\r\n");

    if (answer > 0)
        w.modals.Click(QMessageBox::StandardButton(answer));
    else
        w.modals.Press(Qt::Key(-answer));
    w.form.Save1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    // Seen() keeps the modals in order of appearance: 0 is the file dialog of Open, 1 the box.
    const SeenModal& box = w.modals.Seen().at(1);
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("Confirm"));
    QCOMPARE(box.text, Question);
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QCOMPARE(box.escapeButton, QMessageBox::No);
    QCOMPARE(RawRead(name), overwrites ? std::string("mine opened\r\n") : "theirs\r\n");
    QCOMPARE(w.Modified(), !overwrites);
    QCOMPARE(w.form.MemoText(), std::string("mine opened\r\n"));
}

enum class SessionReply { Unmodified, NoInteraction, Cancel, No, YesSaved };
Q_DECLARE_METATYPE(SessionReply)

void RunEndTest::sessionEnd_data() {
    QTest::addColumn<SessionReply>("reply");
    QTest::addColumn<bool>("ends");
    using enum SessionReply;
    QTest::newRow("nothing unsaved: no question, no copy") << Unmodified << true;
    QTest::newRow("no interaction: the emergency copy") << NoInteraction << true;
    QTest::newRow("Cancel cancels the end") << Cancel << false;
    QTest::newRow("No") << No << true;
    QTest::newRow("Yes, saved") << YesSaved << true;
}

void RunEndTest::sessionEnd() {
    QFETCH(SessionReply, reply);
    QFETCH(bool, ends);
    QTemporaryDir dir;
    // Declared between dir and the window: destruction runs backwards, so the window goes while
    // HOME is still turned, and the folder goes last.
    const HomeFolder home(dir.path());
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    const QString copy = dir.filePath(QStringLiteral("tavrinel.save"));
    Windows w;
    QSignalSpy programEnds(&w.form, &TForm1::ProgramEnds);
    if (reply != SessionReply::Unmodified)
        w.TypeText(QStringLiteral("unsaved\ntext"));

    switch (reply) {
    case SessionReply::Cancel:
        w.modals.Click(QMessageBox::Cancel);
        break;
    case SessionReply::No:
        w.modals.Click(QMessageBox::No);
        break;
    case SessionReply::YesSaved:
        // Yes leads on to a save dialog, which needs an answer of its own.
        w.modals.Click(QMessageBox::Yes).Choose(saved);
        break;
    default:
        break;
    }
    // Unmodified is allowed to ask as well, so the missing question there comes from the missing
    // change, not from a ban.
    const bool mayInteract = reply != SessionReply::NoInteraction;
    QCOMPARE(windows::MayEndWithSession(w.form, mayInteract), ends);
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    const bool asked = reply == SessionReply::Cancel || reply == SessionReply::No ||
                       reply == SessionReply::YesSaved;
    QCOMPARE(w.modals.Seen().size() > 0, asked);
    if (asked) {
        const QString problem = SaveQuestionProblem(w.modals.Seen().at(0));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // No gives the text up for good and leaves no copy either. Only the end without a question
    // writes one.
    QCOMPARE(QFileInfo::exists(copy), reply == SessionReply::NoInteraction);
    if (reply == SessionReply::NoInteraction) {
        QCOMPARE(RawRead(copy), std::string("unsaved\r\ntext"));
        // Mode 0600: the test's user is the owner, so Qt reports the same two rights as Owner and
        // as User, and a right for group or others would break the comparison.
        QCOMPARE(QFile::permissions(copy), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    if (reply == SessionReply::YesSaved)
        QCOMPARE(RawRead(saved), std::string("unsaved\r\ntext"));
    // The session ends the program, not the window: it stays as it was.
    QVERIFY(w.form.isVisible());
    QCOMPARE(programEnds.size(), 0);
    QCOMPARE(w.form.MemoText(),
             reply == SessionReply::Unmodified ? std::string() : std::string("unsaved\r\ntext"));
}

// The request itself, as Qt sends it with the application's own session
// manager, which offscreen lets no program interact: the copy.
void RunEndTest::sessionRequest() {
    auto* manager = qApp->findChild<QSessionManager*>();
    if (!manager)
        QSKIP("this Qt has no session manager object");
    QVERIFY(!manager->allowsInteraction());
    for (const bool modified : {false, true}) {
        QTemporaryDir dir;
        const HomeFolder home(dir.path());
        const QString copy = dir.filePath(QStringLiteral("tavrinel.save"));
        Windows w;
        // Ties the window to the request, so it has to come before the signal is sent.
        windows::EndWithSession(w.form);
        if (modified)
            w.TypeText(QStringLiteral("unsaved"));
        emit qApp->commitDataRequest(*manager);
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
        QCOMPARE(QFileInfo::exists(copy), modified);
        if (modified)
            QCOMPARE(RawRead(copy), std::string("unsaved"));
    }
}

QTEST_MAIN(RunEndTest)
#include "run_end_test.moc"

// Files far larger than any text the program is meant for, and a text that
// cannot fit in the memory the program is given: each must open or end in the
// "Out of memory." box, never in a crash.
#include "robustness.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace robustness_test;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::size_t LineLength = 80;
constexpr std::uint64_t LargeSize = 300 * MiB;

// The child's side of the memory limits: under the limit from the start, as
// `ulimit -v` would run it, show a small document, open the large file, and
// Encrypt it when asked; then report what the user would see.
int RunUnderLimit(int argc, char** argv) {
    if (argc < 5)
        return 2;
    const rlim_t limit = std::stoull(argv[2]) * MiB;
    const std::string small = argv[3];
    const std::string large = argv[4];
    const bool encrypt = argc > 5 && std::strcmp(argv[5], "encrypt") == 0;
    const rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_AS, &bound) != 0) {
        std::printf("skip: setrlimit(RLIMIT_AS): %s\n", std::strerror(errno));
        return ChildSkipped;
    }
    // Whatever was printed must reach the parent even if the program crashes.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    ScriptedForm form;
    form.show();
    form.OpenThroughMenu(small);
    form.Reset();
    form.OpenThroughMenu(large);
    if (encrypt && form.errors.empty()) {
        form.TypePassword("pw");
        form.Encrypt1->trigger();
        std::printf("encrypting\n");
    }
    for (const std::string& error : form.errors)
        std::printf("error: %s\n", error.c_str());
    // A text that did open is not read back as bytes: that would need as
    // much memory again.
    const std::size_t size = form.Memo1->Size();
    std::printf("characters: %zu\n", size);
    std::printf("name: %s\n", form.State().CurrentFileName.c_str());
    std::printf("modified: %d\n", form.State().Modified);
    if (size < 100000) {
        std::printf("text: %s\n", Printable(form.MemoText()).c_str());
        // Still editable: a Delete marks the text modified, typing goes in.
        form.Memo1->MoveCaret(textview::Motion::Start);
        QTest::keyClick(form.Memo1, Qt::Key_Delete);
        std::printf("after delete: %d\n", form.State().Modified);
        form.Memo1->MoveCaret(textview::Motion::End);
        QTest::keyClicks(form.Memo1, QStringLiteral("ok"));
        const std::string typed = form.MemoText();
        std::printf("typed: %s\n",
                    Printable(typed.substr(typed.size() < 2 ? 0 : typed.size() - 2)).c_str());
    }
    return 0;
}

ChildResult RunUnderLimit(int limitMiB, const std::string& small, const std::string& large,
                          bool encrypt) {
    QStringList arguments{QStringLiteral("--under-limit"), QString::number(limitMiB),
                          QString::fromStdString(small), QString::fromStdString(large)};
    if (encrypt)
        arguments << QStringLiteral("encrypt");
    return RunSelf(arguments, 90000);
}

// What the child showed: the large text opened (and encrypted, when asked), or
// "Out of memory." with the small document as it was and still editable.
// Anything else is the problem, the first found.
struct Outcome {
    bool refused = false;
    QString problem;
};

// `opened` and `encrypted` count the text's bytes after each step.
Outcome Judge(const ChildResult& child, const std::string& small, const std::string& large,
              qint64 opened, qint64 encrypted = 0) {
    Outcome outcome;
    auto expect = [&](const char* what, const QStringList& wanted) {
        const QStringList actual = child.Lines(QByteArray(what) + ": ");
        if (outcome.problem.isEmpty() && actual != wanted)
            outcome.problem =
                QStringLiteral("%1: \"%2\", expected \"%3\"")
                    .arg(QString::fromLatin1(what), actual.join(u'|'), wanted.join(u'|'));
    };
    const QStringList errors = child.Lines("error: ");
    const bool encrypting = !child.Lines("encrypting").isEmpty();
    if (child.hung || child.crashed || child.code != 0) {
        outcome.problem = QString::fromStdString(child.Describe()) + u'\n' +
                          QString::fromLocal8Bit(child.output.right(4000));
    } else if (errors.isEmpty()) {
        expect("characters", {QString::number(encrypting ? encrypted : opened)});
        expect("name", {QString::fromStdString(large)});
        expect("modified", {encrypting ? QStringLiteral("1") : QStringLiteral("0")});
    } else {
        outcome.refused = true;
        expect("error", {QString::fromUtf8(OutOfMemory)});
        if (!encrypting) {
            // The document that was there stays, as after any file that cannot be read.
            expect("text", {QStringLiteral("keep me\\x0D\\x0A")});
            expect("name", {QString::fromStdString(small)});
            expect("modified", {QStringLiteral("0")});
            expect("after delete", {QStringLiteral("1")});
            expect("typed", {QStringLiteral("ok")});
        } else {
            // The text that could not be encrypted stays.
            expect("characters", {QString::number(opened)});
            expect("name", {QString::fromStdString(large)});
            expect("modified", {QStringLiteral("0")});
        }
    }
    return outcome;
}

} // namespace

class HugeTest : public QObject {
    Q_OBJECT
private slots:
    void openTwoHundredMegabytes();
    void openUnderMemoryLimit_data();
    void openUnderMemoryLimit();
    void atTheEdgeOfMemory();
    void encryptUnderMemoryLimit();
    void cleanupTestCase();

private:
    // Written once for all the memory limits; empty when the disk has no room.
    std::string LargerThanMemory();
    // A file of one line of `size` bytes, written once; empty when there is no room.
    std::string LongLine(std::uint64_t size);

    std::unique_ptr<QTemporaryDir> largeDir_;
    std::unique_ptr<QTemporaryDir> lineDir_;
};

std::string HugeTest::LargerThanMemory() {
    if (!largeDir_) {
        largeDir_ = std::make_unique<QTemporaryDir>();
        const std::string folder = largeDir_->path().toStdString();
        if (!largeDir_->isValid() || FreeBytes(folder) < 1024 * MiB)
            return {};
        WriteNumberedLines(folder + "/larger-than-memory.txt", LargeSize, LineLength);
        RawWrite(folder + "/small.txt", "keep me\r\n");
    }
    const std::string name = largeDir_->path().toStdString() + "/larger-than-memory.txt";
    return ::access(name.c_str(), R_OK) == 0 ? name : std::string();
}

void HugeTest::cleanupTestCase() {
    largeDir_.reset();
    lineDir_.reset();
}

void HugeTest::openTwoHundredMegabytes() {
    if (Sanitized())
        QSKIP("a 200 MB text is left out under AddressSanitizer");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    if (FreeBytes(folder) < 1024 * MiB)
        QSKIP("less than 1 GB free for the 200 MB file");
    // The text area needs about eight times the file; short of that the
    // system would kill the process instead of failing an allocation.
    if (AvailableMemory() < 3072 * MiB)
        QSKIP("less than 3 GB of memory available for a 200 MB text");
    const std::uint64_t size = 200 * MiB;
    const std::string name = folder + "/large.txt";
    WriteNumberedLines(name, size, LineLength);

    ScriptedForm form;
    form.show();
    form.OpenThroughMenu(name);

    QVERIFY(form.Unscripted().empty());
    QVERIFY(form.confirms.empty());
    if (form.errors.empty()) {
        qInfo("200 MB: opened");
        const std::string text = form.MemoText();
        QCOMPARE(text.size(), static_cast<std::size_t>(size));
        QVERIFY(text == RawRead(name));
        QCOMPARE(ToQt(form.State().CurrentFileName), ToQt(name));
        QCOMPARE(int(form.State().Modified), 0);
    } else {
        qInfo("200 MB: %s", form.errors.front().c_str());
        QCOMPARE(AsList(form.errors), AsList(std::vector<std::string>{std::string(OutOfMemory)}));
        QVERIFY(form.MemoText().empty());
        QVERIFY(form.State().CurrentFileName.empty());
    }
}

void HugeTest::openUnderMemoryLimit_data() {
    QTest::addColumn<int>("limitMiB");
    // Where the 300 MB text runs out of room: in the reader or the conversion
    // for the text area, inside the text area's document while it copies the
    // text in, and while it builds its blocks.
    QTest::newRow("400 MB") << 400;
    QTest::newRow("1400 MB") << 1400;
    QTest::newRow("2400 MB") << 2400;
}

void HugeTest::openUnderMemoryLimit() {
    QFETCH(int, limitMiB);
    if (Sanitized())
        QSKIP("AddressSanitizer cannot run under an address-space limit");
    const std::string name = LargerThanMemory();
    if (name.empty())
        QSKIP("less than 1 GB free for the 300 MB file");
    const std::string small = largeDir_->path().toStdString() + "/small.txt";

    const ChildResult child = RunUnderLimit(limitMiB, small, name, false);
    if (!child.crashed && !child.hung && child.code == ChildSkipped)
        QSKIP(qPrintable(child.Lines("skip: ").join(QString())));

    const Outcome outcome = Judge(child, small, name, LargeSize);
    qInfo("%d MB limit: %s", limitMiB,
          !outcome.problem.isEmpty() ? qPrintable(outcome.problem)
          : outcome.refused          ? "Out of memory."
                                     : "opened");
    QVERIFY2(outcome.problem.isEmpty(), qPrintable(outcome.problem));
}

std::string HugeTest::LongLine(std::uint64_t size) {
    if (!lineDir_)
        lineDir_ = std::make_unique<QTemporaryDir>();
    const std::string folder = lineDir_->path().toStdString();
    if (!lineDir_->isValid() || FreeBytes(folder) < 4 * size)
        return {};
    const std::string name = folder + "/line-" + std::to_string(size) + ".txt";
    if (::access(name.c_str(), R_OK) != 0) {
        RawWrite(name, std::string(size, 'z'));
        RawWrite(folder + "/small.txt", "keep me\r\n");
    }
    return name;
}

void HugeTest::atTheEdgeOfMemory() {
    if (Sanitized())
        QSKIP("AddressSanitizer cannot run under an address-space limit");
    const int sizeMiB = 50;
    const std::string large = LongLine(sizeMiB * MiB);
    if (large.empty())
        QSKIP("no room on the disk for the file");
    const std::string small = lineDir_->path().toStdString() + "/small.txt";

    // One long line: laying it out needs memory of its own, beyond the
    // document's. Between the largest limit under which the text is refused
    // and the smallest under which it opens lies the last allocation that
    // can fail; halve that range until no failure can hide in what is left.
    int refusedAt = 2 * sizeMiB;
    int openedAt = 32 * sizeMiB;
    QString problem;
    while (problem.isEmpty() && openedAt - refusedAt > sizeMiB / 8) {
        const int limit = (refusedAt + openedAt) / 2;
        const ChildResult child = RunUnderLimit(limit, small, large, false);
        if (!child.crashed && !child.hung && child.code == ChildSkipped)
            QSKIP(qPrintable(child.Lines("skip: ").join(QString())));
        const Outcome outcome = Judge(child, small, large, qint64(sizeMiB * MiB) + 2);
        if (!outcome.problem.isEmpty())
            problem = QStringLiteral("under a %1 MB limit: %2").arg(limit).arg(outcome.problem);
        (outcome.refused ? refusedAt : openedAt) = limit;
    }
    qInfo("%s", problem.isEmpty()
                    ? qPrintable(QStringLiteral("refused under %1 MB, opened under %2 MB")
                                     .arg(refusedAt)
                                     .arg(openedAt))
                    : qPrintable(problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void HugeTest::encryptUnderMemoryLimit() {
    if (Sanitized())
        QSKIP("AddressSanitizer cannot run under an address-space limit");
    const int sizeMiB = 50;
    const std::string large = LongLine(sizeMiB * MiB);
    if (large.empty())
        QSKIP("no room on the disk for the file");
    const std::string small = lineDir_->path().toStdString() + "/small.txt";

    // Enough to open the text, and just short of what its message needs.
    const int limitMiB = 1450;
    const ChildResult child = RunUnderLimit(limitMiB, small, large, true);
    if (!child.crashed && !child.hung && child.code == ChildSkipped)
        QSKIP(qPrintable(child.Lines("skip: ").join(QString())));
    // The line and its CR LF; the message of that text under "pw".
    const qint64 opened = qint64(sizeMiB * MiB) + 2;
    const Outcome outcome = Judge(child, small, large, opened, 2 * (3 + opened));
    qInfo("%d MB limit: %s", limitMiB,
          !outcome.problem.isEmpty() ? qPrintable(outcome.problem)
          : child.Lines("encrypting").isEmpty()
              ? "the text did not open"
              : (outcome.refused ? "Out of memory." : "encrypted"));
    QVERIFY2(outcome.problem.isEmpty(), qPrintable(outcome.problem));
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--under-limit") == 0)
        return RunUnderLimit(argc, argv);
    QApplication application(argc, argv);
    HugeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "huge_test.moc"

// The real main window in a memory control group filled until only a little
// is really free (20 MiB, then 1 MiB): scrolling into a part of a long line
// never laid out, a key, Save as and the emergency copy all work, and what
// is saved is the text byte for byte. None of them may need new memory of
// any size: the kernel would end the program instead of failing a call.
#include "robustness.h"
#include "tests/support/memory_group.h"

#include "editor/emergency.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace robustness_test;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr int LimitMiB = 256;

std::uint64_t ReadNumber(const std::string& path) {
    char buffer[64] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    return n > 0 ? std::strtoull(buffer, nullptr, 10) : 0;
}

// Touches memory a mebibyte at a time until the group has `left` bytes
// before its limit (file cache charged to it aside, which it can drop).
// What the group uses then.
std::uint64_t FillGroup(const std::string& folder, std::uint64_t left) {
    const bool v2 = ::access((folder + "/memory.current").c_str(), F_OK) == 0;
    const std::string usage = folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes");
    const std::uint64_t limit = LimitMiB * MiB;
    for (;;) {
        const std::uint64_t used = ReadNumber(usage);
        if (used == 0)
            return 0;
        if (used + left + MiB > limit)
            return used;
        void* block =
            ::mmap(nullptr, MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return used;
        std::memset(block, 1, MiB);
    }
}

// The child: enter the group, open the long line, fill the group, then
// scroll, type, save and write the emergency copy.
int RunShort(char** argv) {
    const std::string procs = argv[2];
    const std::string folder = argv[3];
    const std::uint64_t left = std::stoull(argv[4]) * MiB;
    if (!ChildEntersGroup(procs))
        return ChildSkipped;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    ScriptedForm form;
    form.show();
    form.OpenThroughMenu(folder + "/long.txt");
    form.Memo1->setFocus();
    form.Memo1->viewport()->repaint();
    QCoreApplication::processEvents();
    const std::uint64_t used = FillGroup(procs.substr(0, procs.rfind('/')), left);
    std::printf("filled: %llu of %d MiB\n", static_cast<unsigned long long>(used / MiB), LimitMiB);

    // Into the middle of the line, where no row was made yet, and painted.
    QScrollBar* bar = form.Memo1->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    form.Memo1->viewport()->repaint();
    bar->setValue(bar->maximum() * 3 / 4);
    form.Memo1->viewport()->repaint();
    std::printf("scrolled\n");
    QTest::keyClick(form.Memo1, Qt::Key_K);
    std::printf("typed\n");
    form.saveAnswers.push_back(folder + "/saved.txt");
    form.Saveas1->trigger();
    const auto pieces = form.MemoPieces();
    const std::string copy = editor::WriteEmergencyCopy(pieces, folder + "/long.txt", folder);
    std::printf("copy: %s\n", copy.c_str());
    for (const std::string& error : form.errors)
        std::printf("error: %s\n", error.c_str());
    std::printf("done\n");
    return 0;
}

} // namespace

class MemoryShortTest : public QObject {
    Q_OBJECT
private slots:
    void littleLeft_data();
    void littleLeft();
};

void MemoryShortTest::littleLeft_data() {
    QTest::addColumn<int>("leftMiB");
    QTest::newRow("20 MiB free") << 20;
    QTest::newRow("1 MiB free") << 1;
}

void MemoryShortTest::littleLeft() {
    QFETCH(int, leftMiB);
    if (Sanitized())
        QSKIP("AddressSanitizer's shadow memory does not fit a small memory group");
    support::MemoryGroup group(LimitMiB * MiB);
    if (!group.Made())
        QSKIP(qPrintable(QString::fromStdString(group.Why())));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    // One line of words, many chunks long, ended by a line break.
    std::string line;
    const char* words[] = {"plain ", "words ", "that ", "wrap ", "into ", "rows "};
    for (std::size_t i = 0; line.size() < 3 * MiB / 2; ++i)
        line += words[i % std::size(words)];
    RawWrite(folder + "/long.txt", line + "\r\n");
    const ChildResult child =
        RunSelf({QStringLiteral("--short"), QString::fromStdString(group.ProcsFile()), dir.path(),
                 QString::number(leftMiB)},
                120000);
    if (!child.crashed && !child.hung && child.code == ChildSkipped)
        QSKIP(qPrintable(child.Lines("skip: ").join(QString())));
    QVERIFY2(!child.crashed && !child.hung && child.code == 0,
             qPrintable(QString::fromStdString(child.Describe()) + u'\n' +
                        QString::fromLocal8Bit(child.output.right(4000))));
    qInfo("the group: %s used", qPrintable(child.Lines("filled: ").join(QString())));
    QVERIFY2(child.Lines("error: ").isEmpty(), child.output.constData());
    QCOMPARE(child.Lines("done"), QStringList{QString()});
    const std::string expected = "k" + line + "\r\n";
    const std::string saved = RawRead(folder + "/saved.txt").value();
    QVERIFY2(saved == expected, Difference(saved, expected).c_str());
    const QStringList copy = child.Lines("copy: ");
    QCOMPARE(copy.size(), 1);
    const std::string copied = RawRead(copy.front().toStdString()).value();
    QVERIFY2(copied == expected, Difference(copied, expected).c_str());
}

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--short") == 0)
        return RunShort(argv);
    QApplication application(argc, argv);
    MemoryShortTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "memory_short_test.moc"

// The real main window in a memory control group of its own, where running
// short ends in the kernel's OOM killer unless the program saw it coming:
// Open of a file, Paste of a text, Copy and Cut of a text, Replace all
// growing a text, that do not fit show "Out of memory.", and the typed text
// is still there and saves byte for byte. What fits once (a file opened into
// the text area without a second copy) goes in, and so does an Encrypt whose
// message does not fit beside the text: it is made in a scratch file.
#include "robustness.h"
#include "tests/support/memory_group.h"

#include "cipher/message.h"
#include "textview/textview.h"
#include "windows/findwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace robustness_test;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr int LimitMiB = 384;
// What the user had: a small file, opened, and typed into.
constexpr std::string_view SmallText = "keep me\r\n";
constexpr std::string_view Typed = "typed ";

// The child's last step: Save as of what the text area holds now, each
// error reported.
int SaveWhatIsLeft(ScriptedForm& form, const std::string& folder) {
    form.Reset();
    form.saveAnswers.push_back(folder + "/saved.txt");
    form.Saveas1->trigger();
    for (const std::string& error : form.errors)
        std::printf("save error: %s\n", error.c_str());
    std::printf("done\n");
    return 0;
}

// The child's side: enter the group, make the document, try what does not
// fit, and save what is left.
int RunInGroup(int argc, char** argv) {
    if (argc < 6)
        return 2;
    const std::string procs = argv[2];
    const std::string what = argv[3];
    const std::string folder = argv[4];
    const std::string large = argv[5];
    if (!ChildEntersGroup(procs))
        return ChildSkipped;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    ScriptedForm form;
    form.show();
    // Encrypt, Copy and Cut start from a large text that fits; the rest
    // from a small one.
    const bool fromLarge =
        what == "encrypt" || what == "copy" || what == "cut" || what == "replace all";
    form.OpenThroughMenu(fromLarge ? large : folder + "/small.txt");
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(form.Memo1, QString::fromLatin1(Typed.data(), qsizetype(Typed.size())));
    form.Reset();

    if (what == "encrypt") {
        form.Encrypt1->trigger();
    } else if (what == "copy" || what == "cut") {
        form.CopyAll1->trigger();
        (what == "copy" ? form.Copy1 : form.Cut1)->trigger();
        QTest::keyClick(form.Memo1, Qt::Key_Home, Qt::ControlModifier);
    } else if (what == "replace all") {
        // Every line end, with a line's worth before it.
        QTest::keyClick(form.Memo1, Qt::Key_H, Qt::ControlModifier);
        auto* find = form.findChild<windows::FindWindow*>();
        find->FindField->setText(QStringLiteral("\n"));
        find->ReplaceField->setText(QString(80, u'r') + u'\n');
        find->ReplaceAllButton->click();
    } else if (what == "open") {
        form.confirmAnswers.push_back(editor::Answer::No);
        form.OpenThroughMenu(large);
    } else {
        // Another program's text, held by the clipboard alone.
        QString text(qsizetype(std::stoull(large)), QChar(u'p'));
        QGuiApplication::clipboard()->setText(text);
        text = QString();
        if (what == "paste")
            form.Paste1->trigger();
        else
            QTest::keyClick(form.Memo1, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QGuiApplication::clipboard()->clear();
    }
    for (const std::string& error : form.errors)
        std::printf("error: %s\n", error.c_str());
    std::printf("name: %s\n", form.State().CurrentFileName.c_str());
    std::printf("modified: %d\n", form.State().Modified);
    return SaveWhatIsLeft(form, folder);
}

// As it was seen under `prlimit --as=1200000000`: a 22 MB text opened, typed
// into, Select All, Copy, Ctrl+End, then Edit > Paste and Ctrl+V. Each paste
// fits or says "Out of memory."; the child reports how many went in.
int RunSeenUnderAddressLimit(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string folder = argv[2];
    const std::string large = argv[3];
    if (!ChildLimitsAddressSpace(1200000000))
        return ChildSkipped;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    ScriptedForm form;
    form.show();
    form.OpenThroughMenu(large);
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(form.Memo1, QString::fromLatin1(Typed.data(), qsizetype(Typed.size())));
    form.CopyAll1->trigger();
    form.Copy1->trigger();
    QTest::keyClick(form.Memo1, Qt::Key_End, Qt::ControlModifier);
    int pasted = 0;
    for (int round = 0; round < 2; ++round) {
        form.Reset();
        if (round == 0)
            form.Paste1->trigger();
        else
            QTest::keyClick(form.Memo1, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        if (form.errors.empty())
            ++pasted;
        for (const std::string& error : form.errors)
            std::printf("error: %s\n", error.c_str());
    }
    std::printf("pasted: %d\n", pasted);
    QGuiApplication::clipboard()->clear();
    return SaveWhatIsLeft(form, folder);
}

// Under the same limit: a paste of another program's text that cannot fit
// is refused, and what it took is given back, so that the small text still
// saves (it once kept every later save refused).
int RunRefusedPasteThenSave(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string folder = argv[2];
    if (!ChildLimitsAddressSpace(1200000000))
        return ChildSkipped;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    ScriptedForm form;
    form.show();
    form.OpenThroughMenu(folder + "/small.txt");
    form.Memo1->setFocus();
    QTest::keyClicks(form.Memo1, QString::fromLatin1(Typed.data(), qsizetype(Typed.size())));
    // Two bytes a character on the clipboard fit; the text's one more do not.
    {
        QString text(qsizetype(420'000'000), QChar(u'p'));
        QGuiApplication::clipboard()->setText(text);
    }
    form.Reset();
    form.Paste1->trigger();
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->clear();
    for (const std::string& error : form.errors)
        std::printf("error: %s\n", error.c_str());
    return SaveWhatIsLeft(form, folder);
}

// A decrypted message whose step for Undo holds the message, then a paste
// that fits only once that step is given up: it goes in, and the step goes.
int RunPasteDropsOldSteps(int argc, char** argv) {
    if (argc < 5)
        return 2;
    const std::string procs = argv[2];
    const std::string folder = argv[3];
    const auto pasted = static_cast<qsizetype>(std::stoll(argv[4]));
    if (!ChildEntersGroup(procs))
        return ChildSkipped;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    ScriptedForm form;
    form.show();
    // The text opened where the file maps it, its message made in memory:
    // the decryption's step holds the message.
    form.OpenThroughMenu(folder + "/text.txt");
    form.TypePassword("pw");
    form.Encrypt1->trigger();
    // The file's cache could be dropped for room: gone now, it gives none.
    if (const int fd = ::open((folder + "/text.txt").c_str(), O_RDONLY); fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    form.TypePassword("pw");
    form.Decrypting1->trigger();
    std::printf("undo before: %d\n", form.Memo1->IsUndoAvailable() ? 1 : 0);
    {
        QString text(pasted, QChar(u'p'));
        QGuiApplication::clipboard()->setText(text);
    }
    form.Reset();
    form.Memo1->MoveCaret(textview::Motion::End);
    form.Paste1->trigger();
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->clear();
    for (const std::string& error : form.errors)
        std::printf("error: %s\n", error.c_str());
    form.Memo1->undo();
    std::printf("undo after: %d\n", form.Memo1->IsUndoAvailable() ? 1 : 0);
    form.Memo1->redo();
    return SaveWhatIsLeft(form, folder);
}

} // namespace

class MemoryGroupTest : public QObject {
    Q_OBJECT
private slots:
    void doesNotFit_data();
    void doesNotFit();
    void pasteUnderAddressSpaceLimit();
    void refusedPasteThenSave();
    void pasteDropsTheOldestSteps();
};

void MemoryGroupTest::doesNotFit_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<bool>("refused");
    // A pasted text the clipboard holds (two bytes a character), that the
    // text area cannot take as well, though its bytes are made only once.
    QTest::newRow("Edit > Paste of 150M characters")
        << QStringLiteral("paste") << quint64(150000000) << true;
    QTest::newRow("Ctrl+V of 150M characters")
        << QStringLiteral("ctrl+v") << quint64(150000000) << true;
    // A text that fits, opened and typed into, whose message (twice its
    // size) does not fit beside it: made in a scratch file, it goes in.
    QTest::newRow("Encrypt of a 150 MB text")
        << QStringLiteral("encrypt") << quint64(150 * MiB) << false;
    // A text that fits once, but not with the clipboard's copy of its bytes;
    // and one whose Cut keeps it twice beside the text (the clipboard's copy
    // and the undo step's).
    QTest::newRow("Copy of a 200 MB text") << QStringLiteral("copy") << quint64(200 * MiB) << true;
    QTest::newRow("Cut of a 150 MB text") << QStringLiteral("cut") << quint64(150 * MiB) << true;
    // A text that fits, whose every line Replace all makes twice as long.
    QTest::newRow("Replace all of a 200 MB text")
        << QStringLiteral("replace all") << quint64(200 * MiB) << true;
    // Files the text area reads where the system maps them: their pages
    // are the file cache's, so one larger than the limit goes in.
    QTest::newRow("open 256 MB") << QStringLiteral("open") << quint64(256 * MiB) << false;
    QTest::newRow("open 512 MB") << QStringLiteral("open") << quint64(512 * MiB) << false;
}

void MemoryGroupTest::doesNotFit() {
    QFETCH(QString, what);
    QFETCH(quint64, size);
    QFETCH(bool, refused);
    if (Sanitized())
        QSKIP("AddressSanitizer's shadow memory does not fit a small memory group");
    support::MemoryGroup group(LimitMiB * MiB);
    if (!group.Made())
        QSKIP(qPrintable(QString::fromStdString(group.Why())));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    RawWrite(folder + "/small.txt", SmallText);
    QString large = QString::number(size);
    const bool fromLarge = what == QStringLiteral("encrypt") || what == QStringLiteral("copy") ||
                           what == QStringLiteral("cut") || what == QStringLiteral("replace all");
    if (fromLarge || what == QStringLiteral("open")) {
        if (FreeBytes(folder) < size + 512 * MiB)
            QSKIP("no room on the disk for the large file");
        WriteNumberedLines(folder + "/large.txt", size, 80);
        large = dir.path() + QStringLiteral("/large.txt");
    }
    // The file the user had open and typed into, which must save unchanged;
    // or the one that went in.
    const QString kept = fromLarge || !refused ? large : dir.path() + "/small.txt";
    const ChildResult child =
        RunSelf({QStringLiteral("--in-group"), QString::fromStdString(group.ProcsFile()), what,
                 dir.path(), large},
                120000);
    if (!child.crashed && !child.hung && child.code == ChildSkipped)
        QSKIP(qPrintable(child.Lines("skip: ").join(QString())));
    QVERIFY2(!child.crashed && !child.hung && child.code == 0,
             qPrintable(QString::fromStdString(child.Describe()) + u'\n' +
                        QString::fromLocal8Bit(child.output.right(4000))));
    QCOMPARE(child.Lines("error: "),
             refused ? QStringList{QString::fromUtf8(OutOfMemory)} : QStringList{});
    QCOMPARE(child.Lines("name: "), QStringList{kept});
    // Open leaves the mark as it was.
    QCOMPARE(child.Lines("modified: "), QStringList{QStringLiteral("1")});
    QCOMPARE(child.Lines("save error: "), QStringList{});
    QCOMPARE(child.Lines("done"), QStringList{QString()});
    const std::string saved = RawRead(folder + "/saved.txt").value();
    std::string expected = (refused || fromLarge ? std::string(Typed) : std::string()) +
                           ReferenceLines(RawRead(kept.toStdString()).value());
    if (what == QStringLiteral("encrypt") && !refused)
        expected = cipher::EncryptMessage("", expected);
    QVERIFY2(saved == expected, Difference(saved, expected).c_str());
}

void MemoryGroupTest::pasteUnderAddressSpaceLimit() {
    if (Sanitized())
        QSKIP("AddressSanitizer cannot run under an address-space limit");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string large = folder + "/large.txt";
    WriteNumberedLines(large, 22 * MiB, 80);
    const ChildResult child =
        RunSelf({QStringLiteral("--seen"), dir.path(), QString::fromStdString(large)}, 120000);
    if (!child.crashed && !child.hung && child.code == ChildSkipped)
        QSKIP(qPrintable(child.Lines("skip: ").join(QString())));
    QVERIFY2(!child.crashed && !child.hung && child.code == 0,
             qPrintable(QString::fromStdString(child.Describe()) + u'\n' +
                        QString::fromLocal8Bit(child.output.right(4000))));
    const QStringList pasted = child.Lines("pasted: ");
    QCOMPARE(pasted.size(), 1);
    const int times = pasted.front().toInt();
    qInfo("%d of 2 pastes went in", times);
    QCOMPARE(child.Lines("error: ").size(), 2 - times);
    for (const QString& error : child.Lines("error: "))
        QCOMPARE(error, QString::fromUtf8(OutOfMemory));
    QCOMPARE(child.Lines("save error: "), QStringList{});
    std::string text = std::string(Typed) + ReferenceLines(RawRead(large).value());
    const std::string copied = text;
    for (int k = 0; k < times; ++k)
        text += copied;
    const std::string saved = RawRead(folder + "/saved.txt").value();
    QVERIFY2(saved == text, Difference(saved, text).c_str());
}

void MemoryGroupTest::refusedPasteThenSave() {
    if (Sanitized())
        QSKIP("AddressSanitizer cannot run under an address-space limit");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    RawWrite(folder + "/small.txt", SmallText);
    const ChildResult child = RunSelf({QStringLiteral("--refused-paste"), dir.path()}, 120000);
    if (!child.crashed && !child.hung && child.code == ChildSkipped)
        QSKIP(qPrintable(child.Lines("skip: ").join(QString())));
    QVERIFY2(!child.crashed && !child.hung && child.code == 0,
             qPrintable(QString::fromStdString(child.Describe()) + u'\n' +
                        QString::fromLocal8Bit(child.output.right(4000))));
    QCOMPARE(child.Lines("error: "), QStringList{QString::fromUtf8(OutOfMemory)});
    QCOMPARE(child.Lines("save error: "), QStringList{});
    const std::string saved = RawRead(folder + "/saved.txt").value();
    const std::string expected = std::string(Typed) + std::string(SmallText);
    QVERIFY2(saved == expected, Difference(saved, expected).c_str());
}

void MemoryGroupTest::pasteDropsTheOldestSteps() {
    if (Sanitized())
        QSKIP("AddressSanitizer's shadow memory does not fit a small memory group");
    support::MemoryGroup group(512 * MiB);
    if (!group.Made())
        QSKIP(qPrintable(QString::fromStdString(group.Why())));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    // No CR but the last line end's: the file read as it is.
    const std::string text = RandomBytes(7, 60 * MiB - 2, "abcdefgh \n") + "\r\n";
    RawWrite(folder + "/text.txt", text);
    // Two bytes a character on the clipboard beside the message's step, and
    // one in the text once the step is gone.
    const qsizetype pasted = 115'000'000;
    const ChildResult child =
        RunSelf({QStringLiteral("--paste-drops"), QString::fromStdString(group.ProcsFile()),
                 dir.path(), QString::number(pasted)},
                120000);
    if (!child.crashed && !child.hung && child.code == ChildSkipped)
        QSKIP(qPrintable(child.Lines("skip: ").join(QString())));
    QVERIFY2(!child.crashed && !child.hung && child.code == 0,
             qPrintable(QString::fromStdString(child.Describe()) + u'\n' +
                        QString::fromLocal8Bit(child.output.right(4000))));
    QCOMPARE(child.Lines("undo before: "), QStringList{QStringLiteral("1")});
    QCOMPARE(child.Lines("error: "), QStringList{});
    // Undo took the paste back; the decryption's step was gone.
    QCOMPARE(child.Lines("undo after: "), QStringList{QStringLiteral("0")});
    QCOMPARE(child.Lines("save error: "), QStringList{});
    const std::string saved = RawRead(folder + "/saved.txt").value();
    QVERIFY(saved.size() == text.size() + std::size_t(pasted));
    QVERIFY(saved.compare(0, text.size(), text) == 0);
    QVERIFY(saved.find_first_not_of('p', text.size()) == std::string::npos);
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--paste-drops") == 0)
        return RunPasteDropsOldSteps(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--refused-paste") == 0)
        return RunRefusedPasteThenSave(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--in-group") == 0)
        return RunInGroup(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--seen") == 0)
        return RunSeenUnderAddressLimit(argc, argv);
    QApplication application(argc, argv);
    MemoryGroupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "memory_group_test.moc"

// No text lost when the disk fails under Save and Save as: a full tmpfs and a
// folder made read-only halfway through. Each case runs in a child of its own
// mount namespace (a user namespace too when not root), so that its mounts
// vanish with it whatever happens; running as root would ignore permission
// bits, so a read-only mount stands in for a folder the user may not write.
#include "robustness.h"

#include "windows/encrypt2.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace robustness_test;

namespace {

constexpr const char* ScratchVariable = "TAVRINEL_ROBUSTNESS_SCRATCH";
constexpr const char* ChildFlag = "--private-mounts";
bool inChild = false;

// A case the child cannot set up: the parent skips it with the same reason.
#define SKIP_IN_CHILD(why)                                                                         \
    do {                                                                                           \
        std::printf("skip: %s\n", (why).c_str());                                                  \
        QSKIP((why).c_str());                                                                      \
    } while (false)

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool WriteProcFile(const char* name, const std::string& text) {
    int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Before any thread starts: a mount namespace of this process's own, inside a
// user namespace when not root (as `unshare -rm` does). Empty when it worked.
std::string EnterPrivateMounts() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return Errno("root, but unshare(CLONE_NEWNS) is refused");
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return Errno("not root, and no user namespace (unshare -rm) either");
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return Errno("cannot map the user namespace");
    }
    // Otherwise the mounts would spread to the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Errno("cannot make the mounts private");
    return {};
}

// The mounts of one case, undone in reverse order however the case ends.
class Mounts {
public:
    Mounts() = default;
    Mounts(const Mounts&) = delete;
    Mounts& operator=(const Mounts&) = delete;
    ~Mounts() {
        while (!points_.empty())
            Unmount();
    }
    std::string Tmpfs(const std::string& folder, std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return Errno("cannot mount a tmpfs");
        points_.push_back(folder);
        return {};
    }
    std::string RemountReadOnly(const std::string& folder) {
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                    nullptr) != 0)
            return Errno("cannot remount read-only");
        return {};
    }
    std::string RemountWritable(const std::string& folder) {
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr) !=
            0)
            return Errno("cannot remount writable");
        return {};
    }
    // The folder over itself, read-only: the tmpfs below stays writable.
    std::string BindReadOnly(const std::string& folder) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return Errno("cannot bind-mount");
        points_.push_back(folder);
        if (::mount(nullptr, folder.c_str(), nullptr,
                    MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
            return Errno("cannot make the bind mount read-only");
        return {};
    }
    void Unmount() {
        ::umount2(points_.back().c_str(), MNT_DETACH);
        points_.pop_back();
    }

private:
    std::vector<std::string> points_;
};

// Writes a filler file until the disk refuses another byte.
void FillDisk(const std::string& name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error(Errno("create " + name));
    const std::string chunk(65536, 'f');
    std::size_t size = chunk.size();
    while (size > 0) {
        if (::write(fd, chunk.data(), size) < 0) {
            if (errno != ENOSPC)
                break;
            size /= 2;
        }
    }
    ::close(fd);
}

std::string OldText() {
    std::string text;
    for (int i = 0; text.size() < 8192; ++i)
        text += "old line " + std::to_string(i) + " that must survive\r\n";
    return text;
}

} // namespace

class DiskTest : public QObject {
    Q_OBJECT
private slots:
    void fullDisk_data();
    void fullDisk();
    void readOnly_data();
    void readOnly();

private:
    // In the parent: runs the present case in a child with private mounts.
    void RunInChild();
    // In the child: the window with the old file open and then edited.
    void OpenAndEdit(const std::string& doc, bool large);
    // In the child: after a failed save, the text and the old file as they
    // were, and Quit still stopped by the save question.
    void ExpectNothingLost(const std::string& doc, const std::string& expected,
                           std::string_view error);

    std::unique_ptr<ScriptedForm> form_;
    std::unique_ptr<TForm2> contact_;
    std::string scratch_;
    std::string disk_;
};

void DiskTest::RunInChild() {
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const std::string disk = scratch.path().toStdString() + "/disk";
    QCOMPARE(::mkdir(disk.c_str(), 0755), 0);
    const QString which = QString::fromUtf8(QTest::currentTestFunction()) + u':' +
                          QString::fromUtf8(QTest::currentDataTag());

    const ChildResult child =
        RunSelf({QString::fromLatin1(ChildFlag), which}, 60000,
                {QString::fromLatin1(ScratchVariable) + u'=' + scratch.path()});

    for (const QString& line : child.Lines("observed: "))
        qInfo("%s", qPrintable(line));
    const QStringList skipped = child.Lines("skip: ");
    if (!child.crashed && !child.hung && (child.code == ChildSkipped || !skipped.isEmpty()))
        QSKIP(qPrintable(skipped.join(u' ')));
    QVERIFY2(!child.hung && !child.crashed && child.code == 0,
             qPrintable(QString::fromStdString(child.Describe()) + u'\n' +
                        QString::fromLocal8Bit(child.output.right(6000))));
    // Everything went to the child's own mounts, nothing to the folder below.
    QCOMPARE(AsList(Entries(disk)), QStringList());
}

void DiskTest::OpenAndEdit(const std::string& doc, bool large) {
    form_ = std::make_unique<ScriptedForm>();
    contact_ = std::make_unique<TForm2>();
    contact_->hide();
    form_->SetContactWindow(contact_.get());
    form_->show();
    RawWrite(doc, OldText());
    form_->OpenThroughMenu(doc);
    QVERIFY(form_->errors.empty());
    if (large) {
        // Pasted from another program, twice the size of the disk.
        QString text;
        for (int i = 0; text.size() < 2 * 1024 * 1024; ++i)
            text += QStringLiteral("pasted line %1, far too much for this disk\n").arg(i);
        QApplication::clipboard()->setText(text);
        form_->Paste1->trigger();
    } else {
        TypeKeys(form_->Memo1, QStringLiteral("edited "));
    }
    QCOMPARE(int(form_->State().Modified), 1);
    form_->Reset();
}

void DiskTest::ExpectNothingLost(const std::string& doc, const std::string& expected,
                                 std::string_view error) {
    QCOMPARE(AsList(form_->errors), AsList(std::vector<std::string>{std::string(error)}));
    QVERIFY(form_->Unscripted().empty());
    QVERIFY(RawRead(doc) == OldText());
    QVERIFY(form_->MemoText() == expected);
    QCOMPARE(int(form_->State().Modified), 1);

    // Yes to the save question saves to the same failing disk: the window stays.
    const Question save{std::string(SaveQuestion), editor::Buttons::YesNoCancel};
    form_->Reset();
    form_->confirmAnswers = {editor::Answer::Yes};
    form_->saveAnswers = {doc};
    form_->Quit1->trigger();
    QCOMPARE(AsList(form_->confirms), AsList(std::vector<Question>{save}));
    QCOMPARE(AsList(form_->errors), AsList(std::vector<std::string>{std::string(error)}));
    QVERIFY(form_->isVisible());
    QVERIFY(!contact_->isVisible());

    form_->Reset();
    form_->confirmAnswers = {editor::Answer::Cancel};
    form_->Quit1->trigger();
    QCOMPARE(AsList(form_->confirms), AsList(std::vector<Question>{save}));
    QVERIFY(form_->errors.empty());
    QVERIFY(form_->isVisible());
    QVERIFY(!contact_->isVisible());
    QVERIFY(RawRead(doc) == OldText());
    QCOMPARE(int(form_->State().Modified), 1);
    QVERIFY(form_->MemoText() == expected);
    form_->Reset();
}

void DiskTest::fullDisk_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("large");

    QTest::newRow("save, text larger than the disk") << QStringLiteral("save") << true;
    QTest::newRow("save, disk filled to the brim") << QStringLiteral("save") << false;
    QTest::newRow("save as a new name, text larger than the disk")
        << QStringLiteral("save as new") << true;
    QTest::newRow("save as a new name, disk filled to the brim")
        << QStringLiteral("save as new") << false;
    QTest::newRow("save as over the old file, disk filled to the brim")
        << QStringLiteral("save as old") << false;
}

void DiskTest::fullDisk() {
    if (!inChild)
        return RunInChild();
    QFETCH(QString, command);
    QFETCH(bool, large);
    scratch_ = std::getenv(ScratchVariable);
    disk_ = scratch_ + "/disk";
    Mounts mounts;
    if (const std::string why = mounts.Tmpfs(disk_, 1024 * 1024); !why.empty())
        SKIP_IN_CHILD(why);
    const std::string doc = disk_ + "/doc.txt";
    CHECKED(OpenAndEdit(doc, large));
    if (!large)
        FillDisk(disk_ + "/filler");
    const std::string expected = form_->MemoText();
    const std::set<std::string> entries = Entries(disk_);

    if (command == QStringLiteral("save")) {
        form_->Save1->trigger();
    } else {
        form_->saveAnswers = {command.endsWith(QStringLiteral("new")) ? disk_ + "/new.txt" : doc};
        form_->Saveas1->trigger();
    }
    if (!form_->errors.empty())
        std::printf("observed: %s\n", form_->errors.front().c_str());
    QCOMPARE(AsList(Entries(disk_)), AsList(entries));
    CHECKED(ExpectNothingLost(doc, expected, DiskFull));
    QCOMPARE(AsList(Entries(disk_)), AsList(entries));

    // The text is still all there to be saved elsewhere.
    form_->saveAnswers = {scratch_ + "/rescued.txt"};
    form_->Saveas1->trigger();
    QVERIFY(form_->errors.empty());
    QVERIFY(RawRead(scratch_ + "/rescued.txt") == expected);
    QCOMPARE(int(form_->State().Modified), 0);
}

void DiskTest::readOnly_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("bind");

    for (bool bind : {false, true}) {
        const char* how = bind ? "read-only bind mount" : "remounted read-only";
        QTest::addRow("save, %s", how) << QStringLiteral("save") << bind;
        QTest::addRow("save as a new name, %s", how) << QStringLiteral("save as new") << bind;
        QTest::addRow("save as over the old file, %s", how)
            << QStringLiteral("save as old") << bind;
    }
}

void DiskTest::readOnly() {
    if (!inChild)
        return RunInChild();
    QFETCH(QString, command);
    QFETCH(bool, bind);
    scratch_ = std::getenv(ScratchVariable);
    disk_ = scratch_ + "/disk";
    Mounts mounts;
    if (const std::string why = mounts.Tmpfs(disk_, 16 * 1024 * 1024); !why.empty())
        SKIP_IN_CHILD(why);
    const std::string doc = disk_ + "/doc.txt";
    CHECKED(OpenAndEdit(doc, false));
    const std::string expected = form_->MemoText();
    const std::set<std::string> entries = Entries(disk_);

    // Halfway through the work the folder stops taking writes.
    if (const std::string why = bind ? mounts.BindReadOnly(disk_) : mounts.RemountReadOnly(disk_);
        !why.empty())
        SKIP_IN_CHILD(why);
    const std::string target = command == QStringLiteral("save as new") ? disk_ + "/new.txt" : doc;
    if (command == QStringLiteral("save")) {
        form_->Save1->trigger();
    } else {
        form_->saveAnswers = {target};
        form_->Saveas1->trigger();
    }
    if (!form_->errors.empty())
        std::printf("observed: %s\n", form_->errors.front().c_str());
    CHECKED(ExpectNothingLost(doc, expected, AccessDenied));
    QCOMPARE(AsList(Entries(disk_)), AsList(entries));

    // Writable again, the same command saves the text whole.
    if (bind)
        mounts.Unmount();
    else
        QCOMPARE(ToQt(mounts.RemountWritable(disk_)), QByteArray());
    if (command == QStringLiteral("save")) {
        form_->Save1->trigger();
    } else {
        form_->saveAnswers = {target};
        form_->Saveas1->trigger();
    }
    QVERIFY(form_->errors.empty());
    QVERIFY(RawRead(target) == expected);
    QCOMPARE(int(form_->State().Modified), 0);
    std::set<std::string> saved = entries;
    saved.insert("doc.txt");
    saved.insert(target.substr(disk_.size() + 1));
    QCOMPARE(AsList(Entries(disk_)), AsList(saved));
}

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    if (argc >= 2 && std::strcmp(argv[1], ChildFlag) == 0) {
        if (const std::string why = EnterPrivateMounts(); !why.empty()) {
            std::printf("skip: %s\n", why.c_str());
            return ChildSkipped;
        }
        inChild = true;
        arguments.erase(arguments.begin() + 1);
    }
    int count = static_cast<int>(arguments.size());
    QApplication application(count, arguments.data());
    DiskTest test;
    return QTest::qExec(&test, count, arguments.data());
}

#include "disk_test.moc"

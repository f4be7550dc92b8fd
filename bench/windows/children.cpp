#include "bench/windows/children.h"

#include "bench/windows/benchdata.h"
#include "bench/windows/memo.h"
#include "tests/support/scripted_form.h"
#include "windows/formlook.h"
#include "windows/program.h"

#include "cipher/message.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

// Counts the watched widget's paint events.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;
    long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
            ++paints;
        }
        return false;
    }
};

// Returns once the paint has finished, or after ten seconds.
bool WaitForPaint(const PaintWatch& watch) {
    const std::int64_t giveUp = MonotonicNs() + 10'000'000'000;
    while (!watch.painted && MonotonicNs() < giveUp)
        QCoreApplication::processEvents();
    return watch.painted;
}

// The form as main.cpp builds it, up to its text area being painted.
int StartForm(int argc, char** argv) {
    windows::PrepareProcess();
    QApplication application(argc, argv);
    windows::SetUpApplication(application);
    windows::Program program;
    PaintWatch watch(program.form1.Memo1->viewport());
    program.Show();
    if (!WaitForPaint(watch))
        return 2;
    std::printf("painted_ns=%lld\n", static_cast<long long>(MonotonicNs()));
    return 0;
}

// A main window with a plain text edit, the same size as the form.
int StartBare(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    auto* edit = new QPlainTextEdit(&window);
    window.setCentralWidget(edit);
    window.resize(427, 304);
    PaintWatch watch(edit->viewport());
    window.show();
    if (!WaitForPaint(watch))
        return 2;
    std::printf("painted_ns=%lld\n", static_cast<long long>(MonotonicNs()));
    return 0;
}

// The bare program's main window: a plain text edit of the form's size, font
// and scroll bar (one that comes and goes changes the width, and Qt then
// gives every block a layout object of its own).
struct BareWindow {
    QMainWindow window;
    QPlainTextEdit* edit = new QPlainTextEdit(&window);

    BareWindow() {
        window.setCentralWidget(edit);
        window.resize(427, 304);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setFont(windows::FormFont());
        window.show();
        Present(window);
    }
    // What such a program does on Open: read, decode, set, let go. A text
    // without a line break is a message, which needs wrapping anywhere.
    void Open(const std::string& name) {
        QString text;
        {
            const std::string bytes = ReadBare(name);
            if (!bytes.empty() && bytes.find('\n') == std::string::npos)
                edit->setWordWrapMode(QTextOption::WrapAnywhere);
            text = BareText(bytes);
        }
        edit->setPlainText(text);
    }
};

void PrintMemory(long baseKb) {
    std::printf("base_kb=%ld\nhwm_kb=%ld\nrss_kb=%ld\n", baseKb, StatusKb("VmHWM"),
                StatusKb("VmRSS"));
}

// The real Open command into the shown form.
int HoldInForm(int argc, char** argv, const std::string& name) {
    QApplication application(argc, argv);
    support::ScriptedForm form;
    form.show();
    Present(form);
    const long baseKb = StatusKb("VmHWM");
    form.OpenThroughMenu(name);
    Present(form);
    if (!form.errors.empty())
        return 3;
    PrintMemory(baseKb);
    std::printf("bytes=%zu\n", form.Memo1->Bytes().size());
    return 0;
}

// What a program without our layers would do.
int HoldInBare(int argc, char** argv, const std::string& name) {
    QApplication application(argc, argv);
    BareWindow bare;
    const long baseKb = StatusKb("VmHWM");
    bare.Open(name);
    Present(bare.window);
    PrintMemory(baseKb);
    std::printf("bytes=%zu\n", BareBytes(bare.edit->toPlainText()).size());
    return 0;
}

// Open, Encrypt, then Decrypt of one file through the real commands, the
// peak after each.
int CryptInForm(int argc, char** argv, const std::string& name) {
    QApplication application(argc, argv);
    support::ScriptedForm form;
    form.show();
    Present(form);
    const long baseKb = StatusKb("VmHWM");
    form.OpenThroughMenu(name);
    Present(form);
    const long openKb = StatusKb("VmHWM");
    form.TypePassword(Password);
    form.Encrypt1->trigger();
    Present(form);
    const long encryptKb = StatusKb("VmHWM");
    form.TypePassword(Password);
    form.Decrypting1->trigger();
    Present(form);
    const long decryptKb = StatusKb("VmHWM");
    if (!form.errors.empty() || !form.confirms.empty())
        return 3;
    std::printf("base_kb=%ld\nopen_kb=%ld\nencrypt_kb=%ld\ndecrypt_kb=%ld\nbytes=%zu\n", baseKb,
                openKb, encryptKb, decryptKb, form.Memo1->Size());
    return 0;
}

// The same on the bare widget: read and set, the message made from its
// text and set, the text made from its message and set.
int CryptInBare(int argc, char** argv, const std::string& name) {
    QApplication application(argc, argv);
    BareWindow bare;
    const long baseKb = StatusKb("VmHWM");
    bare.Open(name);
    Present(bare.window);
    const long openKb = StatusKb("VmHWM");
    {
        const std::string message =
            cipher::EncryptMessage(Password, BareBytes(bare.edit->toPlainText()));
        bare.edit->setWordWrapMode(QTextOption::WrapAnywhere);
        bare.edit->setPlainText(BareText(message));
    }
    Present(bare.window);
    const long encryptKb = StatusKb("VmHWM");
    {
        const std::optional<std::string> text =
            cipher::DecryptMessage(BareBytes(bare.edit->toPlainText()), Password);
        if (!text)
            return 3;
        bare.edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        bare.edit->setPlainText(BareText(*text));
    }
    Present(bare.window);
    const long decryptKb = StatusKb("VmHWM");
    std::printf("base_kb=%ld\nopen_kb=%ld\nencrypt_kb=%ld\ndecrypt_kb=%ld\nbytes=%zu\n", baseKb,
                openKb, encryptKb, decryptKb, BareBytes(bare.edit->toPlainText()).size());
    return 0;
}

std::int64_t CpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// With the text open, the window active and the focus in the text: the
// process's own CPU time over `seconds` of an idle event loop, and how often
// the text was painted meanwhile (the caret's blinks).
int IdleWith(QWidget& window, QWidget& text, QWidget& viewport, double seconds) {
    window.activateWindow();
    text.setFocus();
    if (!QTest::qWaitForWindowActive(&window))
        return 4;
    PaintWatch watch(&viewport);
    RunEventLoop(500); // the first paints and anything left from opening
    watch.paints = 0;
    const std::int64_t cpu = CpuNs(), wall = MonotonicNs();
    RunEventLoop(static_cast<int>(seconds * 1000));
    std::printf("cpu_ns=%lld\nwall_ns=%lld\npaints=%ld\nfocus=%d\n",
                static_cast<long long>(CpuNs() - cpu), static_cast<long long>(MonotonicNs() - wall),
                watch.paints, text.hasFocus() ? 1 : 0);
    return 0;
}

int IdleInForm(int argc, char** argv, const std::string& name, double seconds) {
    QApplication application(argc, argv);
    support::ScriptedForm form;
    form.show();
    Present(form);
    form.OpenThroughMenu(name);
    Present(form);
    if (!form.errors.empty())
        return 3;
    return IdleWith(form, *form.Memo1, *form.Memo1->viewport(), seconds);
}

int IdleInBare(int argc, char** argv, const std::string& name, double seconds) {
    QApplication application(argc, argv);
    BareWindow bare;
    bare.Open(name);
    Present(bare.window);
    return IdleWith(bare.window, *bare.edit, *bare.edit->viewport(), seconds);
}

} // namespace

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int RunChild(int argc, char** argv) {
    // The standard output is the report; the toolkit's notes would only
    // clutter the benchmark's table.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const std::string kind = argc > 2 ? argv[2] : "";
    const std::string who = argc > 3 ? argv[3] : "";
    if (kind == "startup" && who == "form")
        return StartForm(argc, argv);
    if (kind == "startup" && who == "bare")
        return StartBare(argc, argv);
    if (kind == "memory" && argc > 4 && who == "form")
        return HoldInForm(argc, argv, argv[4]);
    if (kind == "memory" && argc > 4 && who == "bare")
        return HoldInBare(argc, argv, argv[4]);
    if (kind == "crypt" && argc > 4 && who == "form")
        return CryptInForm(argc, argv, argv[4]);
    if (kind == "crypt" && argc > 4 && who == "bare")
        return CryptInBare(argc, argv, argv[4]);
    if (kind == "idle" && argc > 5 && who == "form")
        return IdleInForm(argc, argv, argv[4], std::strtod(argv[5], nullptr));
    if (kind == "idle" && argc > 5 && who == "bare")
        return IdleInBare(argc, argv, argv[4], std::strtod(argv[5], nullptr));
    std::fprintf(stderr, "unknown child run\n");
    return 1;
}

std::map<std::string, double> RunSelf(const std::vector<std::string>& args,
                                      std::int64_t& startedNs) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::string self = "/proc/self/exe";
    std::vector<std::string> all = {self, ChildFlag};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> childArgv;
    for (std::string& arg : all)
        childArgv.push_back(arg.data());
    childArgv.push_back(nullptr);
    pid_t pid = 0;
    startedNs = MonotonicNs();
    const int spawned =
        posix_spawn(&pid, self.c_str(), &actions, nullptr, childArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("posix_spawn");
    }
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("child run failed: " + out);
    std::map<std::string, double> values;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        const std::string row = out.substr(at, end - at);
        if (const std::size_t eq = row.find('='); eq != std::string::npos)
            values[row.substr(0, eq)] = std::strtod(row.c_str() + eq + 1, nullptr);
        at = end + 1;
    }
    return values;
}

} // namespace bench

#include "bench/windows/children.h"

#include "bench/windows/benchdata.h"
#include "bench/windows/benchform.h"
#include "windows/program.h"
#include "windows/fonts.h"
#include "windows/textarea.h"

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

// Set once the watched widget has had a paint event.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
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
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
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

void PrintMemory(long baseKb) {
    std::printf("base_kb=%ld\nhwm_kb=%ld\nrss_kb=%ld\n", baseKb, StatusKb("VmHWM"),
                StatusKb("VmRSS"));
}

// The real Open command into the shown form.
int HoldInForm(int argc, char** argv, const std::string& name) {
    QApplication application(argc, argv);
    BenchForm form;
    form.show();
    Present(form);
    const long baseKb = StatusKb("VmHWM");
    form.openName = name;
    form.Open1->trigger();
    Present(form);
    if (!form.lastError.empty())
        return 3;
    PrintMemory(baseKb);
    std::printf("chars=%d\n", form.Memo1->document()->characterCount());
    return 0;
}

// What a program without our layers would do: read, decode, set, let go.
int HoldInBare(int argc, char** argv, const std::string& name) {
    QApplication application(argc, argv);
    QMainWindow window;
    auto* edit = new QPlainTextEdit(&window);
    window.setCentralWidget(edit);
    window.resize(427, 304);
    // As in the text area: a scroll bar that comes and goes changes the
    // width, and Qt then gives every block a layout object of its own.
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setFont(windows::FormFont());
    window.show();
    Present(window);
    const long baseKb = StatusKb("VmHWM");
    {
        QString text;
        {
            const std::string bytes = ReadBare(name);
            text = windows::BytesToDocument(bytes);
            if (text.size() > 0 && text.indexOf(QChar(u'\n')) < 0)
                edit->setWordWrapMode(QTextOption::WrapAnywhere);
        }
        edit->setPlainText(text);
    }
    Present(window);
    PrintMemory(baseKb);
    std::printf("chars=%d\n", edit->document()->characterCount());
    return 0;
}

} // namespace

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int RunChild(int argc, char** argv) {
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

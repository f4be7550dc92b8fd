#include "windows/program.h"

#include "textview/textaccessible.h"
#include "windows/commandline.h"
#include "windows/desktoptraces.h"
#include "windows/endsignals.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace windows {

namespace {

// Until the application object is up, the platform's first complaint is kept:
// it says why the program cannot start ("could not connect to display :9"),
// where the fatal message that follows only blames the installation.
bool starting = true;
QString startProblem;

// Qt's platform plugins end the run themselves when the connection to the
// display server breaks (X11: exit, Wayland: _exit, the latter from its event
// thread), and this warning is the only thing the program sees of it.
bool LostDisplay(QtMsgType type, const QString& message) {
    return type == QtWarningMsg &&
           (message.startsWith(QLatin1String("The X11 connection broke")) ||
            message.startsWith(QLatin1String("The Wayland connection broke")) ||
            message.startsWith(QLatin1String("The Wayland connection experienced a fatal error")));
}

// Where Qt says it has no plugin for the platform asked for: the Debian
// package that brings it, for the same line.
const char* WhatToInstall(const QString& problem) {
    static const QRegularExpression missing(
        QStringLiteral("Could not find the Qt platform plugin \"([^\"]+)\""));
    const QString plugin = missing.match(problem).captured(1);
    if (plugin.startsWith(QStringLiteral("wayland")))
        return "; install the package qt6-wayland";
    for (const char* builtIn : {"xcb", "offscreen", "minimal", "linuxfb", "vkkhrdisplay"})
        if (plugin == QLatin1String(builtIn))
            return "; install the package libqt6gui6";
    return "";
}

void HandleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (starting && type != QtDebugMsg && type != QtInfoMsg && startProblem.isEmpty() &&
        context.category && QByteArray(context.category).startsWith("qt.qpa"))
        startProblem = message.section(QChar(u'\n'), 0, 0).trimmed();
    const bool lost = !starting && LostDisplay(type, message);
    if (type != QtFatalMsg && !lost)
        return;
    // Wayland's event thread and the main thread may both see the end: the
    // first writes the copy and ends the run, the other waits for that, so
    // that the copy is whole and written once.
    static std::mutex ending;
    static std::atomic<std::thread::id> endingThread;
    if (endingThread.load() == std::this_thread::get_id())
        return;    // a message from the end itself
    ending.lock(); // never unlocked: the run ends here
    endingThread = std::this_thread::get_id();
    const QString reason = starting && !startProblem.isEmpty()
                               ? startProblem
                               : message.section(QChar(u'\n'), 0, 0).trimmed();
    std::fprintf(stderr, "tavrinel: %s: %s%s\n", starting ? "cannot start" : "cannot go on",
                 reason.toLocal8Bit().constData(), WhatToInstall(reason));
    std::fflush(stderr);
    // The display is gone, and the event loop with it: the text is kept as a
    // signal would keep it, from where it is stored.
    if (!starting)
        KeepUnsavedTextOfTheProgram();
    // Instead of the abort that would follow: a known failure, not a crash.
    std::_Exit(EXIT_FAILURE);
}

// Qt's own words (the boxes' buttons, the file dialog, the password field's
// menu) in the user's language, where Qt's translations are installed; the
// program's own texts are not translated and stay as they are.
void InstallQtTranslations(QApplication& application) {
    auto* translator = new QTranslator(&application);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void PrepareProcess() {
    qInstallMessageHandler(HandleMessage);
}

void SetUpApplication(QApplication& application) {
    starting = false;
    // The program keeps no settings and reads none; Qt's own file dialog would
    // keep its history and last folder in QtProject.conf. A folder under a
    // file can never be made, not even by root, so nothing is read or written.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    // The contact window ends the program, not the last window closed.
    application.setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Tavrinel"));
    // Before any window: an interface once made for a widget is kept.
    textview::InstallTextViewAccessibility();
    KeepDialogsFromRecording();
    InstallQtTranslations(application);
}

Program::Program() {
    form2.hide();
    form1.SetContactWindow(&form2);
    connect(&form1, &TForm1::ProgramEnds, this, &Program::Ends);
    connect(&form2, &TForm2::ProgramEnds, this, &Program::Ends);
}

Program::~Program() = default;

void Program::Show() {
    form1.show();
}

int Run(int argc, char** argv) {
    CommandLine commandLine = ReadCommandLine(argc, argv);
    if (commandLine.action != CommandLine::Action::Run)
        return AnswerCommandLine(commandLine);
    // Qt sees its own options alone: a file name is never taken for one.
    int qtArgc = static_cast<int>(commandLine.qtArguments.size());
    commandLine.qtArguments.push_back(nullptr);
    PrepareProcess();
    QApplication application(qtArgc, commandLine.qtArguments.data());
    SetUpApplication(application);
    Program program;
    EndOnSignals(program.form1);
    EndWithSession(program.form1);
    QObject::connect(&program, &Program::Ends, &application, &QApplication::quit);
    program.Show();
    if (commandLine.fileName)
        program.form1.OpenNamedFile(*commandLine.fileName);
    const int status = application.exec();
    // Qt's Wayland teardown can wait for ever for its event thread (seen
    // under load: ~QWaylandDisplay in QThread::wait while that thread sits in
    // wl_display_read_events), and a program stuck there answers no signal.
    // Whatever the run keeps is on disk by now; nothing is left to tear down.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace windows

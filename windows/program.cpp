#include "windows/program.h"

#include "windows/commandline.h"
#include "windows/desktoptraces.h"
#include "windows/endsignals.h"
#include "windows/textaccessible.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace windows {

namespace {

// Until the application object is up, the platform's first complaint is kept:
// it says why the program cannot start ("could not connect to display :9"),
// where the fatal message that follows only blames the installation.
bool starting = true;
QString startProblem;

void HandleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (starting && type != QtDebugMsg && type != QtInfoMsg && startProblem.isEmpty() &&
        context.category && QByteArray(context.category).startsWith("qt.qpa"))
        startProblem = message.section(QChar(u'\n'), 0, 0).trimmed();
    if (type != QtFatalMsg)
        return;
    const QString reason = starting && !startProblem.isEmpty()
                               ? startProblem
                               : message.section(QChar(u'\n'), 0, 0).trimmed();
    std::fprintf(stderr, "tavrinel: %s: %s\n", starting ? "cannot start" : "cannot go on",
                 reason.toLocal8Bit().constData());
    std::fflush(stderr);
    // Instead of the abort that would follow: a known failure, not a crash.
    std::_Exit(EXIT_FAILURE);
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
    InstallTextViewAccessibility();
    KeepDialogsFromRecording();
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
    QObject::connect(&program, &Program::Ends, &application, &QApplication::quit);
    program.Show();
    if (commandLine.fileName)
        program.form1.OpenNamedFile(*commandLine.fileName);
    return application.exec();
}

} // namespace windows

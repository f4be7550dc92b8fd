#include "windows/program.h"

#include <QApplication>

namespace windows {

void PrepareProcess() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

void SetUpApplication(QApplication& application) {
    // The contact window ends the program, not the last window closed.
    application.setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Tavrinel"));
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
    PrepareProcess();
    QApplication application(argc, argv);
    SetUpApplication(application);
    Program program;
    QObject::connect(&program, &Program::Ends, &application, &QApplication::quit);
    program.Show();
    return application.exec();
}

} // namespace windows

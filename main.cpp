#include "windows/encrypt.h"
#include "windows/encrypt2.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The program prints and logs nothing, not even the toolkit's warnings.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);
    // The contact window ends the program, not the last window closed.
    application.setQuitOnLastWindowClosed(false);

    TForm1 form1;
    TForm2 form2;
    form2.hide();
    form1.SetContactWindow(&form2);
    QObject::connect(&form1, &TForm1::ProgramEnds, &application, &QApplication::quit);
    QObject::connect(&form2, &TForm2::ProgramEnds, &application, &QApplication::quit);

    form1.show();
    return application.exec();
}

// The desktop file name the running program gives the window system (the
// Wayland application id) is the id of the desktop entry it is installed
// with, so a dock or task bar puts the window with its launcher.
#include "windows/program.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    windows::PrepareProcess();
    QApplication application(argc, argv);
    windows::SetUpApplication(application);
    const QString expected = QStringLiteral(TAVRINEL_DESKTOP_ID);
    const QString actual = QGuiApplication::desktopFileName();
    if (actual != expected) {
        std::fprintf(stderr, "FAIL: desktop file name is \"%s\", the desktop entry is %s.desktop\n",
                     qPrintable(actual), qPrintable(expected));
        return 1;
    }
    std::printf("Desktop file name %s matches the desktop entry.\n", qPrintable(actual));
    return 0;
}

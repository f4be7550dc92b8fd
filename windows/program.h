// The program as it runs: the application's set-up, the two windows wired to
// each other, and the one signal that ends the run. main() and every test,
// benchmark and tool that needs the real program use this, not a copy.
#pragma once

#include "windows/encrypt.h"
#include "windows/encrypt2.h"

#include <QObject>

class QApplication;

namespace windows {

// What must hold before the application object exists: the toolkit's own
// messages are not the user's business, except the one that says why the
// program cannot start, which ends it with one line on standard error.
void PrepareProcess();
// What the application object needs before the first window is made.
void SetUpApplication(QApplication& application);

class Program : public QObject {
    Q_OBJECT
public:
    Program();
    ~Program() override;

    // The main window is made first and so is the application's main window;
    // members go in reverse order, so the contact window is destroyed first.
    TForm1 form1;
    TForm2 form2;

    // Shows the main window only.
    void Show();

signals:
    // Quit's Ok, or closing either window: the run ends with exit code 0.
    void Ends();
};

// The whole run of the program, for main().
int Run(int argc, char** argv);

} // namespace windows

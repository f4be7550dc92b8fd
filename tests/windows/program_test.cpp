// The windows wired as main() wires them: Quit leaves only the contact window,
// whose Ok ends the program; closing the main window ends it too.
#include "windows/program.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { windows::SetUpApplication(*qApp); }
    void quitThenOk();
    void closingTheMainWindow();
    void closingTheContactWindow();
};

namespace {

// The program's run: the forms, and an event loop that ProgramEnds stops.
// Returns what the loop returned, or -1 when nothing ended it in time.
struct Program {
    windows::Program program;
    TForm1& form1 = program.form1;
    TForm2& form2 = program.form2;
    QEventLoop loop;

    Program() {
        QObject::connect(&program, &windows::Program::Ends, &loop, [this] { loop.exit(0); });
        program.Show();
    }
    int Run(const std::function<void()>& action) {
        QTimer::singleShot(0, &loop, action);
        QTimer::singleShot(10000, &loop, [this] { loop.exit(-1); });
        return loop.exec();
    }
};

QList<QWidget*> VisibleWindows() {
    QList<QWidget*> visible;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            visible << w;
    return visible;
}

} // namespace

void ProgramTest::quitThenOk() {
    Program program;
    QVERIFY(QTest::qWaitForWindowExposed(&program.form1));
    QSignalSpy mainEnds(&program.form1, &TForm1::ProgramEnds);
    QSignalSpy contactEnds(&program.form2, &TForm2::ProgramEnds);

    program.form1.Quit1->trigger();
    QCOMPARE(VisibleWindows(), QList<QWidget*>{&program.form2});
    QVERIFY(QTest::qWaitForWindowActive(&program.form2));
    QCOMPARE(QApplication::focusWidget(), program.form2.Button1);
    QCOMPARE(contactEnds.size(), 0);

    QCOMPARE(program.Run([&] { program.form2.Button1->click(); }), 0);
    QCOMPARE(contactEnds.size(), 1);
    QCOMPARE(mainEnds.size(), 0);
    QVERIFY(VisibleWindows().isEmpty());
}

void ProgramTest::closingTheMainWindow() {
    Program program;
    QVERIFY(QTest::qWaitForWindowExposed(&program.form1));
    QSignalSpy mainEnds(&program.form1, &TForm1::ProgramEnds);
    QCOMPARE(program.Run([&] { program.form1.close(); }), 0);
    QCOMPARE(mainEnds.size(), 1);
    // The contact window is for Quit only.
    QVERIFY(!program.form2.isVisible());
}

void ProgramTest::closingTheContactWindow() {
    Program program;
    QSignalSpy contactEnds(&program.form2, &TForm2::ProgramEnds);
    program.form1.Quit1->trigger();
    QCOMPARE(program.Run([&] { program.form2.close(); }), 0);
    QCOMPARE(contactEnds.size(), 1);
}

QTEST_MAIN(ProgramTest)
#include "program_test.moc"

// A run that opens and saves through the file dialogs leaves the home folder
// as it was, apart from the file saved: the dialogs keep no history there.
#include "fixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace wintest;

namespace {

QTemporaryDir* work = nullptr;

QString Home() {
    return work->filePath(QStringLiteral("home"));
}

// Every name under the home folder, hidden ones and folders too.
QStringList Left() {
    QStringList names;
    QDirIterator it(Home(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(Home()).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace

class NoSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void dialogsLeaveOnlyTheSavedFile();
};

void NoSettingsTest::dialogsLeaveOnlyTheSavedFile() {
    const QString elsewhere = work->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString opened = elsewhere + QStringLiteral("/letter.txt");
    WriteFile(opened, "Dear friend\r\n");
    {
        Windows w;
        w.modals.Choose(opened);
        w.form.Open1->trigger();
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
        w.TypeText(QStringLiteral("x"));
        w.modals.Choose(Home() + QStringLiteral("/saved.txt"));
        w.form.Saveas1->trigger();
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
        w.modals.Cancel();
        w.form.Open1->trigger();
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
        QCOMPARE(ReadFile(Home() + QStringLiteral("/saved.txt")), std::string("xDear friend\r\n"));
    }
    QCoreApplication::processEvents();
    QCOMPARE(Left(), QStringList{QStringLiteral("saved.txt")});
}

int main(int argc, char** argv) {
    // The home folder is empty and holds the settings folder before Qt looks.
    QTemporaryDir dir;
    work = &dir;
    if (!dir.isValid() || !QDir().mkpath(Home()))
        return 1;
    setenv("HOME", QFile::encodeName(Home()).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(Home() + QStringLiteral("/.config")).constData(),
           1);
    int status = 0;
    {
        QApplication application(argc, argv);
        windows::SetUpApplication(application);
        NoSettingsTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    // What the application leaves as it goes counts as well.
    const QStringList left = Left();
    if (left != QStringList{QStringLiteral("saved.txt")}) {
        std::fprintf(stderr, "FAIL: the run left in the home folder: %s\n",
                     qPrintable(left.join(QStringLiteral(", "))));
        status = 1;
    }
    return status;
}

#include "no_settings_test.moc"

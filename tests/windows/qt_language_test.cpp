// In a German session Qt's own words are German (the save question's
// buttons, the password field's menu), while every text of the program's own
// stays as it is.
#include "fixture.h"

#include "textview/textview.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>

using namespace windows_test;

class QtLanguageTest : public QObject {
    Q_OBJECT
private slots:
    void saveQuestion();
    void programsOwnTexts();
};

void QtLanguageTest::saveQuestion() {
    // The windows alone: the fixture's own answering of boxes stays out.
    windows::Program program;
    TForm1& form = program.form1;
    program.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TypeKeys(form.Memo1, QStringLiteral("mine"));
    QString title, text;
    QStringList buttons;
    // The box is read and answered from inside its own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        title = box->windowTitle();
        text = box->text();
        for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            buttons << (box->button(b) ? box->button(b)->text() : QStringLiteral("(none)"));
        box->button(QMessageBox::Cancel)->click();
    });
    poll.start(20);
    form.Quit1->trigger();
    QCOMPARE(title, QStringLiteral("Confirm"));
    QCOMPARE(text, QStringLiteral("Do you want to save before?"));
    QCOMPARE(buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein"),
                                   QStringLiteral("Abbrechen")}));
    QVERIFY(form.isVisible());
}

void QtLanguageTest::programsOwnTexts() {
    Windows w;
    QStringList menus;
    for (QAction* a : w.form.MainMenu1->actions()) {
        menus << a->text();
        for (QAction* item : a->menu()->actions())
            if (!item->isSeparator())
                menus << item->text();
    }
    QCOMPARE(menus,
             (QStringList{"File", "&New", "&Open", "&Save", "S&ave as...", "&Quit", "Edit", "Cut",
                          "Copy", "Paste", "Select All", "Text", "Encrypt", "Decrypt"}));
    QCOMPARE(w.form.Label1->text(), QStringLiteral("Password:"));
    QCOMPARE(w.form.windowTitle(), QStringLiteral("Tavrinel 1.01"));
    // Qt's own menu of the password field is German: the translation is in.
    std::unique_ptr<QMenu> menu(w.form.Edit2->createStandardContextMenu());
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    QVERIFY2(items.join(u'|').contains(QStringLiteral("Alles ausw\u00e4hlen")),
             qPrintable(items.join(u'|')));
}

int main(int argc, char** argv) {
    // Before Qt reads the locale. LANGUAGE is what a desktop sets beside LANG.
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LANGUAGE", "de", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    QApplication application(argc, argv);
    windows::SetUpApplication(application);
    QtLanguageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_language_test.moc"

// What the two windows are made of: titles, the password field, the menus,
// focus, the contact window's keys, and what assistive technology is told.
#include "fixture.h"

#include "textview/textview.h"

#include <QAccessible>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <map>

using namespace windows_test;

// Checks what the main window and the contact window are made of, from captions and icon to menus,
// focus, keys and accessible texts. Each test builds its own Windows, and a test with a table does
// so for each row, so no state passes from one to the next. A slot ending in _data fills a table,
// and Qt Test runs the slot of the same name without that ending once per row, where QFETCH reads
// the columns back by name and type. Qt::Key is declared a metatype so that it can be such a
// column.
Q_DECLARE_METATYPE(Qt::Key)

class WindowFactsTest : public QObject {
    Q_OBJECT
private slots:
    void mainWindow();
    void windowIcon();
    void menus();
    void focusAtStart();
    void contactWindow();
    void contactKeys_data();
    void contactKeys();
    void accessibleTexts_data();
    void accessibleTexts();
};

void WindowFactsTest::mainWindow() {
    Windows w;
    QCOMPARE(w.form.windowTitle(), QStringLiteral("Tavrinel 1.01"));
    QCOMPARE(w.form.Edit2->maxLength(), 20);
    QCOMPARE(w.form.Edit2->echoMode(), QLineEdit::Password);
    // The masking character is the style's answer, not a property of the field, so the field's own
    // style is asked, with the field passed because a style may answer by widget. The hint is a
    // character code as an int, 42 for '*'.
    QCOMPARE(w.form.Edit2->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                              w.form.Edit2),
             int(u'*'));
    QCOMPARE(w.form.Label1->buddy(), w.form.Edit2);
}

// The icon the window is given is the one installed for the desktop, pixel
// for pixel, at every size it is offered in.
void WindowFactsTest::windowIcon() {
    Windows w;
    const QIcon icon = w.form.windowIcon();
    QList<QSize> sizes;
    for (int size : {16, 32, 48, 64, 128})
        sizes << QSize(size, size);
    // Lists compare by order and length too, so an extra size, a missing one or another order
    // fails here.
    QCOMPARE(icon.availableSizes(), sizes);
    for (const QSize& size : sizes) {
        const QImage installed =
            QImage(QStringLiteral(ICONS_DIR "/%1/tavrinel.png").arg(size.width()))
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A file that cannot be read gives a null image, and two null images compare equal, so
        // this must come before the comparison.
        QVERIFY(!installed.isNull());
        // Images of different formats never compare equal, so both sides are brought to one
        // format. Premultiplied, fully transparent pixels match whatever colour they carried.
        const QImage shown =
            icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown, installed);
    }
}

// Walks the menus that exist and looks each up by title. The map sorts its keys (Edit, File,
// Text), so it cannot tell the order on the bar; the list of titles does that.
void WindowFactsTest::menus() {
    Windows w;
    // A caption, or "-" for a separator.
    const std::map<QString, QStringList> expected = {
        {QStringLiteral("File"),
         {QStringLiteral("&New"), QStringLiteral("&Open"), QStringLiteral("&Save"),
          QStringLiteral("S&ave as..."), QStringLiteral("-"), QStringLiteral("&Quit")}},
        {QStringLiteral("Edit"),
         {QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste"),
          QStringLiteral("-"), QStringLiteral("Select All")}},
        {QStringLiteral("Text"), {QStringLiteral("Encrypt"), QStringLiteral("Decrypt")}}};
    QStringList titles;
    for (QAction* menuAction : w.form.MainMenu1->actions()) {
        titles << menuAction->text();
        // A mnemonic such as the N of "&New" is not counted among an action's shortcuts, so
        // captions may have one and still pass.
        QVERIFY(menuAction->shortcuts().isEmpty());
        // QVERIFY leaves the test when it fails, so the loop below never follows a null menu.
        QVERIFY(menuAction->menu());
        QStringList captions;
        for (QAction* item : menuAction->menu()->actions()) {
            captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
            QVERIFY2(item->shortcuts().isEmpty(), qPrintable(item->text()));
        }
        const auto it = expected.find(menuAction->text());
        QVERIFY2(it != expected.end(), qPrintable(menuAction->text()));
        QCOMPARE(captions, it->second);
    }
    // The loop sees only menus that are there; one that is missing, repeated or out of place shows
    // up here.
    QCOMPARE(titles,
             (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Text")}));
}

void WindowFactsTest::focusAtStart() {
    {
        // This window is never shown, so it asks the window which child would take the focus. The
        // inner scope destroys it before the second main window is built.
        TForm1 hidden;
        QCOMPARE(hidden.focusWidget(), hidden.Memo1);
    }
    Windows w;
    QCOMPARE(QApplication::focusWidget(), w.form.Memo1);
}

void WindowFactsTest::contactWindow() {
    Windows w;
    QCOMPARE(w.contact.windowTitle(), QStringLiteral("Contact"));
    QVERIFY(w.contact.Button1->isDefault());
    QCOMPARE(w.contact.Button1->text(), QStringLiteral("Ok"));
    // Tab reaches Ok alone; the lines take the focus only when clicked, so
    // their text can be selected and copied by the keys.
    QList<QWidget*> byTab;
    for (QWidget* child : w.contact.findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus)
            byTab << child;
    QCOMPARE(byTab, QList<QWidget*>{w.contact.Button1});
}

void WindowFactsTest::contactKeys_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Where the focus is when the key comes: on Ok, or on a line clicked to
    // select its text.
    QTest::addColumn<bool>("lineClicked");
    QTest::addColumn<bool>("ends");
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers keypad(Qt::KeypadModifier);
    QTest::newRow("Esc does nothing") << Qt::Key_Escape << none << false << false;
    // O is the first letter of the button's caption "Ok", which has no & and so no mnemonic to
    // answer to it.
    QTest::newRow("letter does nothing") << Qt::Key_O << none << false << false;
    QTest::newRow("Enter") << Qt::Key_Return << none << false << true;
    // Qt tells the two Enter keys apart: the main one is Key_Return, the keypad's is Key_Enter and
    // comes with KeypadModifier.
    QTest::newRow("keypad Enter") << Qt::Key_Enter << keypad << false << true;
    QTest::newRow("Space") << Qt::Key_Space << none << false << true;
    // The focus is off the button in this row, so the key has to reach Ok from another widget.
    QTest::newRow("Enter on a clicked line") << Qt::Key_Return << none << true << true;
    QTest::newRow("keypad Enter on a clicked line") << Qt::Key_Enter << keypad << true << true;
    QTest::newRow("Esc on a clicked line does nothing") << Qt::Key_Escape << none << true << false;
    QTest::newRow("letter on a clicked line does nothing") << Qt::Key_O << none << true << false;
}

void WindowFactsTest::contactKeys() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, lineClicked);
    QFETCH(bool, ends);
    Windows w;
    // The spy records only what is emitted after it is made, so it comes before the contact window
    // is opened.
    QSignalSpy programEnds(&w.contact, &TForm2::ProgramEnds);
    w.form.Quit1->trigger();
    // A window becomes active only once the window system says so; until then the focus checks and
    // the key would not be reliable.
    QVERIFY(QTest::qWaitForWindowActive(&w.contact));
    QCOMPARE(QApplication::focusWidget(), w.contact.Button1);
    if (lineClicked) {
        QLabel* address = w.contact.Label7;
        QTest::mouseClick(address, Qt::LeftButton, {}, QPoint(2, address->height() / 2));
        // Makes sure the click moved the focus; otherwise the key would go to Ok and the row would
        // repeat an earlier one.
        QCOMPARE(QApplication::focusWidget(), address);
    }

    // Through the window system, to whatever has the focus.
    QTest::keyClick(w.contact.windowHandle(), key, modifiers);
    // A key that ends the program must signal once, though a click is a press and a release, and
    // must hide the window: Enter gives 1 and hidden, Esc gives 0 and still visible.
    QCOMPARE(programEnds.size(), ends ? 1 : 0);
    QCOMPARE(w.contact.isVisible(), !ends);
}

// Each name is both the row's label and the key looked up in accessibleTexts, so a control added
// here needs an entry in that map as well.
void WindowFactsTest::accessibleTexts_data() {
    QTest::addColumn<QString>("control");
    for (const char* name :
         {"main window", "Memo1", "Label1", "Edit2", "Label2", "MainMenu1", "contact window",
          "contact Label1", "contact Label2", "contact Label3", "contact Label4", "contact Label5",
          "contact Label6", "contact Label7", "contact Button1"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void WindowFactsTest::accessibleTexts() {
    QFETCH(QString, control);
    Windows w;
    w.contact.show();
    const TForm1& f = w.form;
    const TForm2& c = w.contact;
    const std::map<QString, QWidget*> controls = {{QStringLiteral("main window"), &w.form},
                                                  {QStringLiteral("Memo1"), f.Memo1},
                                                  {QStringLiteral("Label1"), f.Label1},
                                                  {QStringLiteral("Edit2"), f.Edit2},
                                                  {QStringLiteral("Label2"), f.Label2},
                                                  {QStringLiteral("MainMenu1"), f.MainMenu1},
                                                  {QStringLiteral("contact window"), &w.contact},
                                                  {QStringLiteral("contact Label1"), c.Label1},
                                                  {QStringLiteral("contact Label2"), c.Label2},
                                                  {QStringLiteral("contact Label3"), c.Label3},
                                                  {QStringLiteral("contact Label4"), c.Label4},
                                                  {QStringLiteral("contact Label5"), c.Label5},
                                                  {QStringLiteral("contact Label6"), c.Label6},
                                                  {QStringLiteral("contact Label7"), c.Label7},
                                                  {QStringLiteral("contact Button1"), c.Button1}};
    // A name missing from the map makes at() throw instead of passing unnoticed.
    QWidget* widget = controls.at(control);
    // Qt keeps the interface in its own cache, so it is not deleted here.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), "no accessible name");
    QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), "no accessible description");
    // The password field's description must also name both commands of the Text menu, spelled with
    // the same capitals.
    if (widget == f.Edit2) {
        const QString description = accessible->text(QAccessible::Description);
        QVERIFY(description.contains(QStringLiteral("Encrypt")));
        QVERIFY(description.contains(QStringLiteral("Decrypt")));
    }
}

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in a source file, not a header.
QTEST_MAIN(WindowFactsTest)
#include "window_facts_test.moc"

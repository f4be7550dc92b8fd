// The details a user meets in the first minute: the contact window's lines can
// be selected and copied, a selection with the focus elsewhere looks so, and
// a paste the password field refuses says why.
#include "fixture.h"

#include "textview/textview.h"
#include "windows/encrypt2.h"

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace windows_test;

namespace {

// The colour that fills most of a character's box: its selection band.
QColor BandColour(textview::TextView* view, std::size_t offset) {
    const QImage image = view->viewport()->grab().toImage();
    const QRect box = view->CharacterRect(offset) & image.rect();
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb most = 0;
    int seen = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > seen) {
            most = it.key();
            seen = it.value();
        }
    return QColor(most);
}

QWidget* ShownToolTip() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Qt::Key)

class DetailsTest : public QObject {
    Q_OBJECT
private slots:
    void contactLinesCanBeCopied();
    void unfocusedSelection();
    void refusedPasteSaysWhy_data();
    void refusedPasteSaysWhy();
    void refusedPasteFromTheMenu();
};

void DetailsTest::contactLinesCanBeCopied() {
    Windows w;
    w.form.Quit1->trigger();
    QVERIFY(w.contact.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&w.contact));
    QLabel* address = w.contact.Label7;
    QCOMPARE(address->text(), QStringLiteral("tavrinel@example.org"));

    // Dragged across with the mouse: selected, and in the primary selection.
    QTest::mousePress(address, Qt::LeftButton, {}, QPoint(1, address->height() / 2));
    QTest::mouseMove(address, QPoint(address->width() - 1, address->height() / 2));
    QTest::mouseRelease(address, Qt::LeftButton, {},
                        QPoint(address->width() - 1, address->height() / 2));
    QVERIFY(address->hasSelectedText());
    QVERIFY(address->text().startsWith(address->selectedText()));
    QVERIFY(address->selectedText().size() > 10);

    // Clicked, then the keys: Ctrl+A and Ctrl+C copy the whole line.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(address, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("tavrinel@example.org"));

    // Tab keeps to Ok alone, as before: a line is reached by the mouse.
    for (QLabel* line : w.contact.findChildren<QLabel*>())
        QCOMPARE(line->focusPolicy(), Qt::ClickFocus);
    w.contact.Button1->setFocus();
    QTest::keyClick(w.contact.Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.contact.Button1);
}

void DetailsTest::unfocusedSelection() {
    Windows w;
    w.form.SetMemoText("selected");
    w.form.Memo1->selectAll();
    w.form.Memo1->setFocus();
    const QPalette palette = w.form.Memo1->palette();
    const QColor active = palette.color(QPalette::Active, QPalette::Highlight);
    QCOMPARE(BandColour(w.form.Memo1, 2), active);

    // The focus in the password field: not the active colour, nor no colour.
    w.form.Edit2->setFocus();
    const QColor unfocused = BandColour(w.form.Memo1, 2);
    QVERIFY2(unfocused != active, qPrintable(unfocused.name()));
    QVERIFY2(unfocused != palette.color(QPalette::Inactive, QPalette::Base),
             qPrintable(unfocused.name()));

    // A palette with an inactive highlight of its own is drawn with it.
    QPalette own = palette;
    own.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 160, 0));
    w.form.Memo1->setPalette(own);
    QCOMPARE(BandColour(w.form.Memo1, 2), QColor(0, 160, 0));
    w.form.Memo1->setFocus();
    QCOMPARE(BandColour(w.form.Memo1, 2), active);
}

void DetailsTest::refusedPasteSaysWhy_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("note"); // empty: none
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const QString at = QStringLiteral("A password cannot hold \"@\".");
    QTest::newRow("@, Ctrl+V") << QStringLiteral("ab@cd") << Qt::Key_V << ctrl << QString() << at;
    QTest::newRow("@, Shift+Insert") << QStringLiteral("ab@cd") << Qt::Key_Insert
                                     << Qt::KeyboardModifiers(Qt::ShiftModifier) << QString() << at;
    QTest::newRow("a letter outside Windows-1252")
        << QStringLiteral("ab\u0436cd") << Qt::Key_V << ctrl << QString()
        << QStringLiteral("A password cannot hold \"\u0436\": only characters of Windows-1252 "
                          "can be in it.");
    QTest::newRow("a sign beyond 16 bits")
        << QStringLiteral("ok\U0001F600") << Qt::Key_V << ctrl << QString()
        << QStringLiteral("A password cannot hold \"\U0001F600\": only characters of "
                          "Windows-1252 can be in it.");
    QTest::newRow("accepted: no note") << QStringLiteral("caf\u00e9\u20ac") << Qt::Key_V << ctrl
                                       << QStringLiteral("caf\u00e9\u20ac") << QString();
    // Typing stays as quiet as it was.
    QTest::newRow("typed @") << QString() << Qt::Key_At << Qt::KeyboardModifiers() << QString()
                             << QString();
}

void DetailsTest::refusedPasteSaysWhy() {
    QFETCH(QString, clipboard);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, field);
    QFETCH(QString, note);
    Windows w;
    QToolTip::hideText();
    QTRY_VERIFY(!ShownToolTip());
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);
    w.form.Edit2->setFocus();
    if (key == Qt::Key_At)
        QTest::keyClicks(w.form.Edit2, QStringLiteral("@"));
    else
        QTest::keyClick(w.form.Edit2, key, modifiers);
    QCOMPARE(w.form.Edit2->text(), field);
    QVERIFY(!w.Modified());
    if (note.isEmpty()) {
        QTest::qWait(50);
        QVERIFY(!ShownToolTip());
        return;
    }
    QTRY_VERIFY(ShownToolTip());
    QCOMPARE(QToolTip::text(), note);
    // Below the field, from its start (or further left, to stay on the screen).
    const QRect fieldOnScreen(w.form.Edit2->mapToGlobal(QPoint(0, 0)), w.form.Edit2->size());
    const QRect tip = ShownToolTip()->geometry();
    QVERIFY2(tip.top() >= fieldOnScreen.bottom(),
             qPrintable(QStringLiteral("%1 under %2").arg(tip.top()).arg(fieldOnScreen.bottom())));
    QVERIFY(tip.left() <= fieldOnScreen.left() + 20);
    QToolTip::hideText();
}

void DetailsTest::refusedPasteFromTheMenu() {
    Windows w;
    QGuiApplication::clipboard()->setText(QStringLiteral("ab@cd"));
    w.form.Edit2->setFocus();
    bool chosen = false;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // As a click on the item: the menu goes, then the item runs.
        menu->hide();
        for (QAction* item : menu->actions())
            if (item->text().remove(u'&').startsWith(QStringLiteral("Paste"))) {
                chosen = true;
                item->trigger();
            }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            w.form.Edit2->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(w.form.Edit2, &event);
    QTRY_VERIFY(chosen);
    QCOMPARE(w.form.Edit2->text(), QString());
    QTRY_VERIFY(ShownToolTip());
    QCOMPARE(QToolTip::text(), QStringLiteral("A password cannot hold \"@\"."));
    QToolTip::hideText();
}

QTEST_MAIN(DetailsTest)
#include "details_test.moc"

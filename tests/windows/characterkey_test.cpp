// Which keys type and which belong to the menus: the rule on its own, then in
// the text area and the password field of the real main window.
#include "fixture.h"

#include "textview/characterkey.h"
#include "textview/textview.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

using namespace windows_test;

// Two tables of key chords drive the cases: menu chords, which must type nothing although they
// carry a text, and AltGr chords, which must type although one arrives as Ctrl+Alt. rule() asks
// the three predicates about bare key events, while the other two cases press the chords in Memo1
// and Edit2 and check both contents and Modified. A chord added to either table is therefore
// tested by the rule and in the window alike. The declaration here lets a Qt::Key be a column of
// test data.
Q_DECLARE_METATYPE(Qt::Key)

namespace {

constexpr auto None = Qt::NoModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Meta = Qt::MetaModifier;
constexpr auto GroupSwitch = Qt::GroupSwitchModifier;
// Qt::Key has no name for the euro sign, so the key is given by its Unicode code point.
const auto EuroKey = static_cast<Qt::Key>(0x20AC);

// The text is stored apart from the key because the two can disagree with what gets typed: Alt+F
// carries "f" and must still type nothing.
struct Chord {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// Alt chords as an X server delivers them: the key's own text comes along.
const Chord MenuChords[] = {
    {"Alt+F", Qt::Key_F, Alt, QStringLiteral("f")},
    {"Alt+X", Qt::Key_X, Alt, QStringLiteral("x")},
    {"Alt+1", Qt::Key_1, Alt, QStringLiteral("1")},
    {"Alt+Shift+E", Qt::Key_E, Alt | Shift, QStringLiteral("E")},
    {"Alt+Enter", Qt::Key_Return, Alt, QStringLiteral("\r")},
    {"Alt+Backspace", Qt::Key_Backspace, Alt, QStringLiteral("\b")},
    {"Alt+Space", Qt::Key_Space, Alt, QStringLiteral(" ")},
};

// AltGr+E on a German layout, in both ways platforms report AltGr.
const Chord AltGrChords[] = {
    {"AltGr+E as Ctrl+Alt", EuroKey, Ctrl | Alt, QStringLiteral("\u20ac")},
    {"AltGr+E as group switch", EuroKey, GroupSwitch, QStringLiteral("\u20ac")},
};

// The chord's text is passed explicitly; QTest::keyClick would work one out from the key alone.
void Press(QWidget* widget, const Chord& chord) {
    QTest::sendKeyEvent(QTest::Click, widget, chord.key, chord.text, chord.modifiers);
}

} // namespace

class CharacterKeyTest : public QObject {
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void menuChordsTypeNothing_data();
    void menuChordsTypeNothing();
    void altGrStillTypes_data();
    void altGrStillTypes();
};

void CharacterKeyTest::rule_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("menuChord");
    QTest::addColumn<bool>("characterCode");
    QTest::addColumn<bool>("keptFromControl");
    auto row = [](const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers,
                  const QString& text, bool menuChord, bool characterCode, bool kept) {
        // The values must follow the order of the columns above. The last flag marks a menu chord
        // that also carries a text the control would otherwise type.
        QTest::newRow(name) << key << modifiers << text << menuChord << characterCode << kept;
    };
    for (const Chord& c : MenuChords)
        row(c.name, c.key, c.modifiers, c.text, true, false, true);
    for (const Chord& c : AltGrChords)
        row(c.name, c.key, c.modifiers, c.text, false, true, false);
    // Alt alone would make this a menu chord; the group switch beside it makes it typing again.
    row("AltGr with Alt as group switch", EuroKey, Alt | GroupSwitch, QStringLiteral("\u20ac"),
        false, true, false);
    // The Alt key alone is how the menu bar is reached from the keyboard; its
    // own press comes without the modifier, which the event then adds.
    row("Alt alone", Qt::Key_Alt, None, QString(), true, false, false);
    // This is a menu chord without text, so there is nothing to keep from the control and the last
    // flag is false, unlike for Alt+F.
    row("Alt+Left", Qt::Key_Left, Alt, QString(), true, false, false);
    row("letter", Qt::Key_F, None, QStringLiteral("f"), false, true, false);
    row("Shift+letter", Qt::Key_F, Shift, QStringLiteral("F"), false, true, false);
    row("digit", Qt::Key_1, None, QStringLiteral("1"), false, true, false);
    row("Ctrl+C", Qt::Key_C, Ctrl, QStringLiteral("\x03"), false, true, false);
    // The event carries no text and still counts as a character code, so the rule cannot go by the
    // text alone.
    row("Ctrl+Alt+C", Qt::Key_C, Ctrl | Alt, QString(), false, true, false);
    row("Enter", Qt::Key_Return, None, QStringLiteral("\r"), false, true, false);
    row("keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), false, true,
        false);
    row("Backspace", Qt::Key_Backspace, None, QStringLiteral("\b"), false, true, false);
    row("Esc", Qt::Key_Escape, None, QStringLiteral("\x1b"), false, true, false);
    // Delete and Tab carry a text but do not count as character codes, while Backspace and Esc
    // above do.
    row("Delete", Qt::Key_Delete, None, QStringLiteral("\x7f"), false, false, false);
    row("Tab", Qt::Key_Tab, None, QStringLiteral("\t"), false, false, false);
    row("Left", Qt::Key_Left, None, QString(), false, false, false);
    row("Shift+Insert", Qt::Key_Insert, Shift, QString(), false, false, false);
    row("Meta+F", Qt::Key_F, Meta, QStringLiteral("f"), false, false, false);
    // With no key code to go by, the text decides: U+01C5 counts as a character, and the same key
    // without text below does not.
    row("key without a code of its own", Qt::Key_unknown, None, QStringLiteral("\u01c5"), false,
        true, false);
    row("unknown key without text", Qt::Key_unknown, None, QString(), false, false, false);
}

void CharacterKeyTest::rule() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    // The event is built but never sent, so neither focus nor the menus can influence the answer.
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QTEST(textview::IsMenuChord(event), "menuChord");
    QTEST(textview::ProducesCharacterCode(event), "characterCode");
    QTEST(textview::MenuChordWouldType(event), "keptFromControl");
}

void CharacterKeyTest::menuChordsTypeNothing_data() {
    // The column holds an index into the table, since an int needs no metatype declaration as
    // Chord would.
    QTest::addColumn<int>("chord");
    for (int i = 0; i < int(std::size(MenuChords)); ++i)
        QTest::newRow(MenuChords[i].name) << i;
}

// Neither control takes the chord, and the text does not count as changed.
void CharacterKeyTest::menuChordsTypeNothing() {
    QFETCH(int, chord);
    Windows w;
    w.form.SetMemoText("ab");
    // At the end of the text a stray letter would show as "abf", and Alt+Backspace would have a
    // "b" to delete; at the start a wrongly handled Backspace would go unnoticed.
    w.form.Memo1->MoveCaret(textview::Motion::End);
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));

    Press(w.form.Memo1, MenuChords[chord]);
    Press(w.form.Edit2, MenuChords[chord]);
    QCOMPARE(w.form.MemoText(), std::string("ab"));
    QCOMPARE(w.form.Edit2->text(), QStringLiteral("pw"));
    QCOMPARE(w.form.State().Password.str(), std::string("pw"));
    // The password typed above does not count as a change of the text, so a true value here could
    // only come from the chord.
    QVERIFY(!w.Modified());
}

void CharacterKeyTest::altGrStillTypes_data() {
    QTest::addColumn<int>("chord");
    for (int i = 0; i < int(std::size(AltGrChords)); ++i)
        QTest::newRow(AltGrChords[i].name) << i;
}

void CharacterKeyTest::altGrStillTypes() {
    QFETCH(int, chord);
    Windows w;
    w.form.SetMemoText("ab");
    w.form.Memo1->MoveCaret(textview::Motion::End);
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));

    Press(w.form.Memo1, AltGrChords[chord]);
    Press(w.form.Edit2, AltGrChords[chord]);
    // The euro sign arrives as the single byte 0x80, so the text grows from two bytes to three,
    // whichever way AltGr was reported.
    QCOMPARE(w.form.MemoText(), std::string("ab\x80"));
    QCOMPARE(w.form.State().Password.str(), std::string("pw\x80"));
    QVERIFY(w.Modified());
}

QTEST_MAIN(CharacterKeyTest)
#include "characterkey_test.moc"

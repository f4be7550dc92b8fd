// The main window's text area as a screen reader's bridge reads and edits
// it: through QAccessible, on the real window set up as the program sets it
// up, with the events it announces caught on their way to the bridge.
#include "fixture.h"

#include "textview/codepage.h"
#include "textview/textaccessible.h"
#include "textview/textview.h"
#include "windows/encrypt2.h"
#include "windows/program.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using textview::BytesToUnicode;
using textview::TextView;

// Test rows carry their values in a QVariant, which addColumn and QFETCH can only do for types Qt
// has as metatypes. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)
Q_DECLARE_METATYPE(QAccessible::Event)

namespace {

// What the bridge was told of the watched view: the kind, where, and the text
// inserted or removed.
struct Told {
    QAccessible::Event type;
    int position;
    QString inserted;
    QString removed;
};
// Grows with each event until a test clears it. Tests do so after preparing the text and the
// caret, so that told[0] is the first event of the step they look at.
std::vector<Told> told;
const QObject* watched = nullptr;
// Stands for a screen reader being there or not; the function installed in initTestCase reads it
// at each question, so a test can switch it midway.
bool listening = true;

// Stands where the bridge would: it turns each text event of the watched view into a Told and
// drops those of other objects and other kinds. The event's type tells its class, which is what
// makes the casts valid.
void Listen(QAccessibleEvent* event) {
    if (event->object() != watched)
        return;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        told.push_back({e->type(), e->changePosition(), e->textInserted(), {}});
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        told.push_back({e->type(), e->changePosition(), {}, e->textRemoved()});
        break;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        told.push_back({e->type(), e->changePosition(), e->textInserted(), e->textRemoved()});
        break;
    }
    // Qt derives the selection event from the cursor event, so one cast serves both; for a
    // selection the position is that of its cursor.
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        told.push_back({event->type(),
                        static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(),
                        {},
                        {}});
        break;
    default:
        break;
    }
}

// The range is half open: end is the offset after the unit's last character.
struct Unit {
    QString text;
    int start;
    int end;
};

// Start and end are zeroed first, so they hold a known value even where the call leaves them
// alone.
Unit At(QAccessibleTextInterface* t, int offset, QAccessible::TextBoundaryType b) {
    Unit u{};
    u.text = t->textAtOffset(offset, b, &u.start, &u.end);
    return u;
}
Unit Before(QAccessibleTextInterface* t, int offset, QAccessible::TextBoundaryType b) {
    Unit u{};
    u.text = t->textBeforeOffset(offset, b, &u.start, &u.end);
    return u;
}
Unit After(QAccessibleTextInterface* t, int offset, QAccessible::TextBoundaryType b) {
    Unit u{};
    u.text = t->textAfterOffset(offset, b, &u.start, &u.end);
    return u;
}

// The text as a screen reader reads it, worked out byte by byte: a CR LF is
// a line break, a CR or LF on its own the symbol of its control.
QString Readable(const std::string& bytes) {
    // The conversion gives one UTF-16 unit for each byte, so the same index serves bytes and text.
    QString text = BytesToUnicode(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The neighbours are looked up in bytes, which stay as they were while text is changed. In
        // "a\r\r\nb" the first CR has a CR after it and becomes a mark; the second is followed by
        // LF and stays.
        const bool breakStart = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        const bool breakEnd = bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r';
        if (bytes[i] == '\r' && !breakStart)
            text[qsizetype(i)] = QChar(u'\u240D');
        if (bytes[i] == '\n' && !breakEnd)
            text[qsizetype(i)] = QChar(u'\u240A');
    }
    return text;
}

// Starts at 1, since a zero byte ends a text. LF and CR are both in it but not side by side, so
// each reads as a mark.
std::string EveryByte() {
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// Offsets the tests use: "reads" is 9 to 14, the first full stop 20, the CR 21, the LF 22, the
// second line starts at 23, and the size is 39 with the last full stop at 38.
const std::string Prose = "Tavrinel reads aloud.\r\nThe second line.";

// The most text one announcement carries.
constexpr std::size_t Bound = 4096;

} // namespace

// Qt Test runs initTestCase once, and init and cleanup around each test function and each of its
// data rows, so every row gets fresh windows. A slot whose name ends in _data fills the table for
// the slot of the same name.
class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    // Owns the windows and with them the view; view_ only points into the form and is good until
    // cleanup.
    std::unique_ptr<windows_test::Windows> windows_;
    TextView* view_ = nullptr;
    // Asked for anew at each use and not kept, as Qt may delete an interface and make another,
    // which aNewInterfaceTellsOnce brings about.
    QAccessibleInterface* Face() const { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleTextInterface* Text() const { return Face()->textInterface(); }
    QAccessibleEditableTextInterface* Editable() const { return Face()->editableTextInterface(); }

private slots:
    // The program's own set-up; only the bridge is the test's, as offscreen
    // has none.
    void initTestCase() {
        windows::SetUpApplication(*qApp);
        {
            // Checked before the test installs its own bridge below: after that, a view with a
            // text interface would no longer show that the program's set-up provides it.
            TextView alone;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&alone);
            QVERIFY2(face && face->textInterface(), "the program's set-up makes a view a text");
        }
        // The first function answers whether anyone listens, the second receives the events.
        textview::InstallTextViewAccessibility({[] { return listening; }, Listen});
    }

    // Asking for the interface creates it if need be. The list is cleared last, so no event from
    // building the window reaches a test.
    void init() {
        windows_ = std::make_unique<windows_test::Windows>();
        view_ = windows_->form.Memo1;
        watched = view_;
        QVERIFY(Face());
        told.clear();
    }

    // Listening is switched back on here, because a test that fails halfway returns before it can
    // do so itself. The watched pointer is dropped before the windows it points into are
    // destroyed.
    void cleanup() {
        listening = true;
        watched = nullptr;
        windows_.reset();
    }

    void isAnEditableMultiLineTextNamedByTheWidget() {
        QAccessibleInterface* face = Face();
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::EditableText);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Text"));
        const QAccessible::State state = face->state();
        QVERIFY(state.editable && state.multiLine && state.focusable && state.selectableText);
        QVERIFY(Text() && Editable());
        // The viewport is an inner widget of the view; shown as a child, it would be a second
        // object for the same text.
        for (int i = 0; i < face->childCount(); ++i)
            QVERIFY(face->child(i)->object() != view_->viewport());
    }

    // Each byte is one character, whatever it is; a lone CR or LF the mark
    // the view draws for it.
    void readsEveryByteAsOneCharacter() {
        const std::string bytes = EveryByte() + "\r\n" + EveryByte();
        view_->SetBytes(bytes, false);
        QCOMPARE(Text()->characterCount(), int(bytes.size()));
        // An end of -1 stands for the end of the text.
        QCOMPARE(Text()->text(0, -1), Readable(bytes));
        // The byte at index i is i + 1, so these four are 0x80 to 0x83, the first ones beyond
        // ASCII.
        QCOMPARE(Text()->text(127, 131), BytesToUnicode(bytes.substr(127, 4)));
        QCOMPARE(Text()->text(5, 5), QString());
    }

    // A stretch cut anywhere reads as the same characters as the whole text:
    // an end of a line break stays itself, a lone one is its mark.
    void stretchesReadLoneLineEndsAsMarks_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::newRow("lone LF") << std::string("a\nb");
        QTest::newRow("lone CR") << std::string("a\rb");
        QTest::newRow("line break") << std::string("a\r\nb");
        // Two CRs in a row: the first is alone and reads as a mark, the second belongs to the
        // break.
        QTest::newRow("CR before a break") << std::string("a\r\r\nb");
        QTest::newRow("LF after a break") << std::string("a\r\n\nb");
        QTest::newRow("LF CR") << std::string("\n\r");
        QTest::newRow("at the ends") << std::string("\rab\n");
    }

    void stretchesReadLoneLineEndsAsMarks() {
        QFETCH(std::string, bytes);
        view_->SetBytes(bytes, false);
        const QString whole = Readable(bytes);
        const int size = int(bytes.size());
        // Every stretch that is not empty is tried, also those that cut a break in two. In
        // "a\r\nb" the stretch 0 to 2 ends after the CR, which must still read as a CR and not as
        // a mark, because the LF follows it in the text.
        for (int from = 0; from <= size; ++from)
            for (int to = from + 1; to <= size; ++to)
                QCOMPARE(Text()->text(from, to), whole.mid(from, to - from));
        for (int offset = 0; offset < size; ++offset) {
            // The unit may start before the offset asked for: at the LF of a break it starts at
            // the CR and is two long.
            const Unit unit = At(Text(), offset, QAccessible::CharBoundary);
            QCOMPARE(unit.text, whole.mid(unit.start, unit.end - unit.start));
        }
        QCOMPARE(Text()->characterCount(), size);
    }

    // Each row gives a text, an offset and a kind of unit, then the unit expected there with its
    // start, and the ones before and after it. The end has no column, as it follows from the start
    // and the length.
    void units_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
        QTest::addColumn<QString>("at");
        QTest::addColumn<int>("atStart");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const auto c = QAccessible::CharBoundary;
        const auto w = QAccessible::WordBoundary;
        const auto s = QAccessible::SentenceBoundary;
        const auto p = QAccessible::ParagraphBoundary;
        const auto row = [](const char* text) { return QString::fromLatin1(text); };
        QTest::newRow("first character") << Prose << 0 << c << row("T") << 0 << row("") << row("a");
        QTest::newRow("a line break is one character, from its CR")
            << Prose << 21 << c << row("\r\n") << 21 << row(".") << row("T");
        QTest::newRow("a line break is one character, from its LF")
            << Prose << 22 << c << row("\r\n") << 21 << row(".") << row("T");
        // At the very end there is no character to read, but the one before it is still the last
        // full stop.
        QTest::newRow("no character at the end") << Prose << int(Prose.size()) << c << row("")
                                                 << int(Prose.size()) << row(".") << row("");
        QTest::newRow("a lone CR is a character of its own, read as its mark")
            << std::string("a\rb") << 1 << c << QStringLiteral("\u240D") << 1 << row("a")
            << row("b");
        QTest::newRow("a lone LF is a character of its own, read as its mark")
            << std::string("a\nb") << 1 << c << QStringLiteral("\u240A") << 1 << row("a")
            << row("b");
        // A space is a word of its own here, so the neighbours of "reads" are the spaces and not
        // the words beyond them.
        QTest::newRow("inside a word")
            << Prose << 11 << w << row("reads") << 9 << row(" ") << row(" ");
        QTest::newRow("at a word's start")
            << Prose << 9 << w << row("reads") << 9 << row(" ") << row(" ");
        // For words the end of the text belongs to the last word, unlike for characters. That word
        // is the full stop alone at 38, with "line" before it.
        QTest::newRow("the word that ends the text")
            << Prose << int(Prose.size()) << w << row(".") << int(Prose.size()) - 1 << row("line")
            << row("");
        // From offset 500 the word runs 500 letters each way, and both of its ends have to be
        // found.
        QTest::newRow("a word longer than a first look")
            << std::string(1000, 'x') + " y" << 500 << w << QString(1000, u'x') << 0 << row("")
            << row(" ");
        QTest::newRow("a sentence ends at a line break")
            << Prose << 3 << s << row("Tavrinel reads aloud.\r\n") << 0 << row("")
            << row("The second line.");
        // Offset 22 is the LF, which still belongs to the line it ends; the next line starts at
        // 23.
        QTest::newRow("the line of the break's LF")
            << Prose << 22 << p << row("Tavrinel reads aloud.\r\n") << 0 << row("")
            << row("The second line.");
        QTest::newRow("the last line") << Prose << 30 << p << row("The second line.") << 23
                                       << row("Tavrinel reads aloud.\r\n") << row("");
        // The offsets are a 0, first break 1 and 2, second break 3 and 4, b 5. The empty line is
        // just its own break.
        QTest::newRow("an empty line")
            << std::string("a\r\n\r\nb") << 3 << p << row("\r\n") << 3 << row("a\r\n") << row("b");
        // Offset 3 is the end of the text and a line with nothing in it, so the unit is empty but
        // has a place, and the line before it can be reached.
        QTest::newRow("the empty line after a final break")
            << std::string("a\r\n") << 3 << p << row("") << 3 << row("a\r\n") << row("");
        QTest::newRow("lone CR and LF do not end a line")
            << std::string("a\rb\nc") << 2 << p << QStringLiteral("a\u240Db\u240Ac") << 0 << row("")
            << row("");
        // Asked at the last z, the line has to be followed back over all 70000 letters to its
        // start and on past its break.
        QTest::newRow("a line longer than a chunk read")
            << std::string(70000, 'z') + "\r\nend" << 69999 << p
            << QString(70000, u'z') + row("\r\n") << 0 << row("") << row("end");
        QTest::newRow("the whole text") << Prose << 5 << QAccessible::NoBoundary
                                        << BytesToUnicode(Prose) << 0 << row("") << row("");
        QTest::newRow("an empty text")
            << std::string() << 0 << w << row("") << 0 << row("") << row("");
    }

    void units() {
        QFETCH(std::string, bytes);
        QFETCH(int, offset);
        QFETCH(QAccessible::TextBoundaryType, boundary);
        QFETCH(QString, at);
        QFETCH(int, atStart);
        view_->SetBytes(bytes, false);
        const Unit unit = At(Text(), offset, boundary);
        QCOMPARE(unit.text, at);
        QCOMPARE(unit.start, atStart);
        // Holds because each byte is one character, a mark included, so the length of the text is
        // the length of the range.
        QCOMPARE(unit.end, atStart + int(at.size()));
        QTEST(Before(Text(), offset, boundary).text, "before");
        QTEST(After(Text(), offset, boundary).text, "after");
    }

    // Offsets a screen reader may give besides a character's.
    void namedAndStrayOffsets() {
        view_->SetBytes(Prose, false);
        view_->SetCaret(10);
        // In Qt's text interface -2 stands for the caret and -1 for the end of the text. The caret
        // is at 10, inside "reads".
        QCOMPARE(At(Text(), -2, QAccessible::WordBoundary).text, QStringLiteral("reads"));
        QCOMPARE(At(Text(), -1, QAccessible::CharBoundary).start, int(Prose.size()));
        // The size itself is a valid offset, one more is not: then the text is empty and both ends
        // are -1.
        const Unit stray = At(Text(), int(Prose.size()) + 1, QAccessible::CharBoundary);
        QCOMPARE(stray.text, QString());
        QCOMPARE(stray.start, -1);
        QCOMPARE(stray.end, -1);
    }

    // Read forward unit after unit, then backward, every boundary gives back
    // the whole text exactly once: the units tile it.
    void unitsTileTheText_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
        // Between them the texts hold empty lines, line ends that belong to no break, a text that
        // ends in a break, and single words far longer than a row.
        const std::string texts[][2] = {
            {"prose", Prose + "\r\n\r\nThird: it ends here.\r\n"},
            {"lone CR and LF", "one\rtwo\nthree\r\r\nfour\n\r\n"},
            {"every byte", EveryByte() + "\r\n" + EveryByte()},
            {"a message", std::string(150000, '7') + " " + std::string(70000, '3')},
        };
        const std::pair<const char*, QAccessible::TextBoundaryType> boundaries[] = {
            {"characters", QAccessible::CharBoundary},    {"words", QAccessible::WordBoundary},
            {"sentences", QAccessible::SentenceBoundary}, {"rows", QAccessible::LineBoundary},
            {"lines", QAccessible::ParagraphBoundary},
        };
        for (const auto& [name, bytes] : texts)
            for (const auto& [unit, boundary] : boundaries)
                QTest::addRow("%s by %s", name.c_str(), unit) << bytes << boundary;
    }

    // Walks the text from 0 to its end by After, then back by Before, joining the units. Each unit
    // must begin exactly where the joined text stops, so a gap, an overlap or a repeat shows at
    // the step where it happens and not only in the final comparison.
    void unitsTileTheText() {
        QFETCH(std::string, bytes);
        QFETCH(QAccessible::TextBoundaryType, boundary);
        view_->SetBytes(bytes, false);
        const QString whole = Readable(bytes);
        const int size = int(bytes.size());
        QAccessibleTextInterface* text = Text();

        QString forward;
        Unit unit = At(text, 0, boundary);
        QCOMPARE(unit.start, 0);
        for (int steps = 0; unit.start < size; ++steps) {
            // A unit has at least one character, so there cannot be more steps than characters.
            // Without this limit an After that stays in place would keep the test running for
            // good.
            QVERIFY2(steps <= size, "reading forward does not end");
            QCOMPARE(unit.start, int(forward.size()));
            QVERIFY(unit.end > unit.start);
            QCOMPARE(unit.text, whole.mid(unit.start, unit.end - unit.start));
            // Any offset inside the unit names the same unit.
            const Unit inside = At(text, (unit.start + unit.end) / 2, boundary);
            QCOMPARE(inside.start, unit.start);
            QCOMPARE(inside.end, unit.end);
            forward += unit.text;
            // After the last unit the start has to be the size of the text: that is what ends the
            // loop.
            unit = After(text, unit.start, boundary);
        }
        QCOMPARE(forward, whole);

        QString backward;
        // Before, asked at the end, skips the unit the end itself belongs to. For words in Prose
        // that is the final full stop, and Before gives "line"; for characters nothing is there,
        // and Before already gives the last one. The check that follows picks the right first
        // unit.
        unit = Before(text, size, boundary);
        if (At(text, size, boundary).start < size) // the unit at the end is the last one
            unit = At(text, size, boundary);
        // Going back ends at an empty unit, which is what Before has to give at the start of the
        // text.
        for (int steps = 0; unit.end > unit.start; ++steps) {
            QVERIFY2(steps <= size, "reading backward does not end");
            // The backward counterpart of the check above: the unit ends where the part already
            // joined begins.
            QCOMPARE(unit.end, size - int(backward.size()));
            backward.prepend(unit.text);
            unit = Before(text, unit.start, boundary);
        }
        QCOMPARE(backward, whole);
    }

    // A row is what the view shows on one row, with the break that ends it.
    void rowsAreTheViewsRows() {
        const std::string bytes = "A paragraph long enough to take several rows of a view this "
                                  "narrow, many words long.\r\nShort\r\n";
        // Narrow enough that the paragraph has to wrap.
        view_->resize(120, 300);
        view_->SetBytes(bytes, false);
        const int size = int(bytes.size());
        int rows = 0;
        for (int offset = 0; offset <= size; ++offset) {
            // The LF of a break is read with the row its CR ends.
            const bool inBreak =
                offset > 0 && offset < size && bytes[offset - 1] == '\r' && bytes[offset] == '\n';
            const auto [start, end] = view_->RowAround(inBreak ? offset - 1 : offset);
            // A row that wraps ends without a break, and only a row that ends a line has the two
            // characters more. At the end of the text compare finds nothing there and gives false.
            const bool broken = bytes.compare(end, 2, "\r\n") == 0;
            const Unit unit = At(Text(), offset, QAccessible::LineBoundary);
            QCOMPARE(unit.start, int(start));
            QCOMPARE(unit.end, int(end) + (broken ? 2 : 0));
            // Counts a row once, at the offset where it starts. Without wrapping there would be
            // three: the paragraph, "Short" and the empty row after the last break. So more than
            // three shows that the paragraph did wrap.
            rows += unit.start == offset;
        }
        QVERIFY2(rows > 3, "the paragraph should take several rows");
    }

    void caretAndSelection() {
        view_->SetBytes(Prose, false);
        QAccessibleTextInterface* text = Text();
        text->setCursorPosition(9);
        QCOMPARE(view_->Caret(), std::size_t{9});
        QCOMPARE(text->cursorPosition(), 9);
        QCOMPARE(text->selectionCount(), 0);

        // Selection 0 is the only one there is; its end, 14, is the offset after the last selected
        // character.
        text->setSelection(0, 9, 14);
        QCOMPARE(view_->SelectedBytes(), std::string("reads"));
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 9);
        QCOMPARE(end, 14);
        QCOMPARE(text->selectionCount(), 1);

        text->addSelection(0, 8); // the view has one selection: it moves
        QCOMPARE(view_->SelectedBytes(), std::string("Tavrinel"));
        QCOMPARE(text->selectionCount(), 1);
        // Taking the selection away only unmarks it: the size is compared below to show that no
        // text went with it.
        text->removeSelection(0);
        QCOMPARE(text->selectionCount(), 0);
        QCOMPARE(view_->Size(), Prose.size());
    }

    // Edits through the interface, and where the user's caret ends up.
    void edits_data() {
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::string>("result");
        QTest::addColumn<int>("caretAfter");
        const std::string start = "one two";
        // The caret stands at 3, where the four characters go in, and ends after them at 7. Text
        // put in exactly at the caret pushes it on, as typing does.
        QTest::newRow("insert at the caret moves it on")
            << 3 << 3 << 3 << QStringLiteral(" and") << std::string("one and two") << 7;
        // Two characters go in before the caret, so 7 becomes 9 and it still stands behind "two".
        QTest::newRow("insert before the caret keeps it by its text")
            << 7 << 0 << 0 << QStringLiteral("0 ") << std::string("0 one two") << 9;
        QTest::newRow("delete after the caret leaves it")
            << 1 << 3 << 7 << QString() << std::string("one") << 1;
        // The characters on both sides of the caret go, so it lands where they began, at 3.
        QTest::newRow("delete around the caret takes it to the start")
            << 5 << 3 << 7 << QString() << std::string("one") << 3;
        QTest::newRow("replace") << 0 << 4 << 7 << QStringLiteral("three")
                                 << std::string("one three") << 0;
        // Four line ends of different kinds replace the space: LF, CR, CR LF as one, and the
        // paragraph separator. Each becomes one CR LF.
        QTest::newRow("line ends become line breaks")
            << 0 << 3 << 4 << QStringLiteral("\n\r\r\n\u2029")
            << std::string("one\r\n\r\n\r\n\r\ntwo") << 0;
        // The euro sign has a byte in the code page, 0x80; the letter after it has none.
        QTest::newRow("outside the code page is ?")
            << 0 << 7 << 7 << QStringLiteral("\u20AC\u0101") << std::string("one two\x80?") << 0;
        // The length 7 is given because fromUtf16 would otherwise stop at the zero, and the test
        // would not pass one on. Only the "!" before it is taken in.
        QTest::newRow("a zero ends the text")
            << 0 << 7 << 7 << QString::fromUtf16(u"!\0 gone", 7) << std::string("one two!") << 0;
    }

    void edits() {
        QFETCH(int, caret);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, text);
        view_->SetBytes("one two", false);
        view_->SetCaret(caret);
        // Made after the text and the caret are set, so it counts the edit alone.
        QSignalSpy byUser(view_, &TextView::ChangedByUser);
        // The row decides which call is tested: an empty range inserts, an empty text deletes, and
        // anything else replaces.
        if (from == to)
            Editable()->insertText(from, text);
        else if (text.isEmpty())
            Editable()->deleteText(from, to);
        else
            Editable()->replaceText(from, to, text);
        QTEST(view_->Bytes(), "result");
        QTEST(int(view_->Caret()), "caretAfter");
        QCOMPARE(view_->HasSelection(), false);
        // A replacement has to count as one change and not as a deletion and an insertion;
        // likewise the single undo below must bring back the whole text.
        QCOMPARE(byUser.count(), 1);
        QVERIFY2(windows_->Modified(), "an edit by a screen reader is the user's");
        view_->undo();
        QCOMPARE(view_->Bytes(), std::string("one two"));
    }

    void announcesChangesWithTheirText() {
        view_->SetBytes(Prose, false);
        view_->SetCaret(9);
        told.clear();
        view_->ReplaceSelection("x");
        QVERIFY(!told.empty());
        // The text event comes first and the caret last, so a reader that asks about the caret's
        // new place already knows of the change.
        QCOMPARE(told[0].type, QAccessible::TextInserted);
        QCOMPARE(told[0].position, 9);
        QCOMPARE(told[0].inserted, QStringLiteral("x"));
        QCOMPARE(told.back().type, QAccessible::TextCaretMoved);
        QCOMPARE(told.back().position, 10);

        // The removed text is told as it was, as a screen reader speaks it.
        view_->SetSelection(10, 15);
        told.clear();
        view_->ReplaceSelection("");
        // Here at(0) throws if nothing was told, where [0] would read past the end of an empty
        // list.
        QCOMPARE(told.at(0).type, QAccessible::TextRemoved);
        QCOMPARE(told[0].position, 10);
        QCOMPARE(told[0].removed, QStringLiteral("reads"));

        view_->SetSelection(0, 8);
        told.clear();
        view_->ReplaceSelection("Tav");
        // Replacing a selection is told as one update with both texts, not as a removal and an
        // insertion.
        QCOMPARE(told.at(0).type, QAccessible::TextUpdated);
        QCOMPARE(told[0].removed, QStringLiteral("Tavrinel"));
        QCOMPARE(told[0].inserted, QStringLiteral("Tav"));

        told.clear();
        view_->SetSelection(0, 3);
        QVERIFY(std::any_of(told.begin(), told.end(), [](const Told& t) {
            return t.type == QAccessible::TextSelectionChanged;
        }));
        told.clear();
        // The same selection set again changes neither the caret nor the range.
        view_->SetSelection(0, 3);
        QVERIFY2(told.empty(), "nothing moved, nothing to tell");

        // A whole new text within the bound: every character is told,
        // however the view splits the change.
        const std::string other(Bound, 'q');
        const qsizetype before = qsizetype(view_->Size());
        told.clear();
        view_->SetBytes(other, false);
        // The sizes and texts of all the events are added up, so the change may come as one update
        // or as several events. At exactly Bound characters nothing may be left out.
        qsizetype removed = 0;
        QString inserted;
        for (const Told& t : told) {
            removed += t.removed.size();
            inserted += t.inserted;
        }
        QCOMPARE(removed, before);
        QCOMPARE(inserted, BytesToUnicode(other));

        // A lone LF typed and taken away is told as the mark it shows.
        view_->SetCaret(3);
        told.clear();
        // ReplaceSelection puts the byte in as it is, so this LF stays alone, while a line end
        // given to the editing interface becomes a CR LF.
        view_->ReplaceSelection("\n");
        QCOMPARE(told.at(0).inserted, QStringLiteral("\u240A"));
        view_->SetSelection(3, 4);
        told.clear();
        view_->ReplaceSelection("");
        QCOMPARE(told.at(0).removed, QStringLiteral("\u240A"));
    }

    // A change larger than the bound is told with the first characters of
    // each side, at its place, and the caret told after it even where it
    // stayed, for the reader to ask what it shows.
    void largeChangesAreToldInBoundedPieces_data() {
        // The row gives the size of the old text, the range replaced, how many bytes take its
        // place and the first event expected.
        QTest::addColumn<std::size_t>("size");
        QTest::addColumn<std::size_t>("from");
        QTest::addColumn<std::size_t>("to");
        QTest::addColumn<std::size_t>("added");
        QTest::addColumn<QAccessible::Event>("type");
        const std::size_t mb = std::size_t(1) << 20;
        QTest::newRow("a paste of 10 MB") << std::size_t(100) << std::size_t(40) << std::size_t(40)
                                          << 10 * mb << QAccessible::TextInserted;
        // Of these 4097 characters 4096 are told: the smallest insertion that gets cut.
        QTest::newRow("one byte more than the bound")
            << std::size_t(100) << std::size_t(0) << std::size_t(0) << std::size_t(Bound + 1)
            << QAccessible::TextInserted;
        // Leaves 7 characters at each end, so the place told is neither the start nor the end of
        // the text.
        QTest::newRow("a cut of 10 MB") << 10 * mb << std::size_t(7) << 10 * mb - 7
                                        << std::size_t(0) << QAccessible::TextRemoved;
        QTest::newRow("10 MB pasted over 10 MB")
            << 10 * mb << std::size_t(0) << 10 * mb << 10 * mb << QAccessible::TextUpdated;
    }

    void largeChangesAreToldInBoundedPieces() {
        QFETCH(std::size_t, size);
        QFETCH(std::size_t, from);
        QFETCH(std::size_t, to);
        QFETCH(std::size_t, added);
        std::string bytes(size, 'a');
        // A digit at every seventh place keeps the text from being all alike, so a removed text
        // taken from the wrong place would most likely differ.
        for (std::size_t i = 0; i < size; i += 7)
            bytes[i] = char('0' + i % 10);
        view_->SetBytes(bytes, false);
        view_->SetSelection(from, to);
        const std::string pasted(added, 'p');
        told.clear();
        view_->ReplaceSelection(pasted);
        QCOMPARE(view_->Size(), size - (to - from) + added);
        QVERIFY(!told.empty());
        QTEST(told[0].type, "type");
        QCOMPARE(told[0].position, int(from));
        // The first characters of what went, as it was or as spaces.
        const qsizetype removed = qsizetype(std::min(to - from, Bound));
        // The length must be right in every case, and is 0 where nothing was selected. The
        // characters are compared only if they are not all spaces, as spaces may stand in for
        // them.
        QCOMPARE(told[0].removed.size(), removed);
        if (told[0].removed.trimmed().size() > 0)
            QCOMPARE(told[0].removed, BytesToUnicode(bytes.substr(from, std::size_t(removed))));
        QCOMPARE(told[0].inserted, BytesToUnicode(pasted.substr(0, Bound)));
        const auto caret = std::find_if(told.begin(), told.end(), [](const Told& t) {
            return t.type == QAccessible::TextCaretMoved;
        });
        QVERIFY(caret != told.end());
        // The caret stands after all that was added and not after the part that was told: with 10
        // MB pasted at 40 it is 40 plus the full 10 MB.
        QCOMPARE(caret->position, int(from + added));
        // No event may go over the bound, so a large change cannot be told in full by spreading it
        // over many events of unlimited size.
        for (const Told& t : told)
            QVERIFY(t.inserted.size() <= qsizetype(Bound) && t.removed.size() <= qsizetype(Bound));

        // Undone, the same bound, and the caret told.
        view_->SetCaret(from);
        told.clear();
        view_->undo();
        QCOMPARE(view_->Bytes(), bytes);
        QVERIFY(!told.empty());
        for (const Told& t : told)
            QVERIFY(t.inserted.size() <= qsizetype(Bound) && t.removed.size() <= qsizetype(Bound));
        QVERIFY(std::any_of(told.begin(), told.end(),
                            [](const Told& t) { return t.type == QAccessible::TextCaretMoved; }));

        // A new text with the caret at the start before and after.
        view_->SetCaret(0);
        told.clear();
        // Twice the bound, so the change is cut. The caret stays at 0, yet has to be told, as the
        // reader cannot know from the shortened text what now stands there.
        view_->SetBytes(std::string(2 * Bound, 'n'), false);
        QVERIFY(std::any_of(told.begin(), told.end(), [](const Told& t) {
            return t.type == QAccessible::TextCaretMoved && t.position == 0;
        }));
    }

    // The contact window reads as a dialog whose description is its lines,
    // as a message box reads.
    void contactWindowIsADialogWithItsLines() {
        TForm2& contact = windows_->contact;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&contact);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Dialog);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Contact"));
        QStringList lines;
        // The order of the labels is the order of the lines in the description.
        for (const QLabel* label : {contact.Label1, contact.Label2, contact.Label3, contact.Label4,
                                    contact.Label5, contact.Label6, contact.Label7})
            lines << label->text();
        QCOMPARE(face->text(QAccessible::Description), lines.join(u'\n'));
        // Without this, labels that were all empty would match an equally empty description.
        QVERIFY(lines.first().startsWith(QStringLiteral("If you like this program")));
    }

    // Keys typed as a keyboard delivers them: each character told where it
    // went, the caret following, and the caret offset read back.
    void typingIsToldAndRead() {
        // The typed line end goes in as CR LF, two characters: a is at 0, b at 1, the break at 2
        // and 3, the last letter at 4, and the caret ends at 5.
        support::TypeKeys(view_, QStringLiteral("ab\n\u00e9"));
        QCOMPARE(Text()->text(0, -1), QStringLiteral("ab\r\n\u00e9"));
        QCOMPARE(Text()->cursorPosition(), 5);
        QTest::keyClick(view_, Qt::Key_Backspace);
        QCOMPARE(Text()->cursorPosition(), 4);
        std::vector<Told> changes;
        // The caret is told between the changes, so its events are left out to compare the changes
        // by index: four insertions and the removal by Backspace.
        for (const Told& t : told)
            if (t.type != QAccessible::TextCaretMoved)
                changes.push_back(t);
        QCOMPARE(changes.size(), std::size_t{5});
        const std::pair<int, QString> typed[] = {
            {0, QStringLiteral("a")},
            {1, QStringLiteral("b")},
            {2, QStringLiteral("\r\n")},
            {4, QStringLiteral("\u00e9")},
        };
        for (std::size_t i = 0; i < std::size(typed); ++i) {
            QCOMPARE(changes[i].type, QAccessible::TextInserted);
            QCOMPARE(changes[i].position, typed[i].first);
            QCOMPARE(changes[i].inserted, typed[i].second);
        }
        QCOMPARE(changes[4].type, QAccessible::TextRemoved);
        QCOMPARE(changes[4].position, 4);
        QCOMPARE(changes[4].removed, QStringLiteral("\u00e9"));
        QCOMPARE(told.back().type, QAccessible::TextCaretMoved);
        QCOMPARE(told.back().position, 4);
        QVERIFY(windows_->Modified());
    }

    // A bridge may let the interface go and ask again: still one announcer.
    void aNewInterfaceTellsOnce() {
        // Deletes the interface as a bridge could; the next line makes Qt create a new one for the
        // same view.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(Face()));
        QVERIFY(Text());
        told.clear();
        view_->ReplaceSelection("x");
        // Two insertions would mean that the old announcer still works beside the new one, and
        // none that it went away with the old interface.
        const auto inserts = std::count_if(told.begin(), told.end(), [](const Told& t) {
            return t.type == QAccessible::TextInserted;
        });
        QCOMPARE(inserts, 1);
    }

    // Nothing is told while no screen reader listens; once one listens again
    // the caret is told afresh.
    void quietWhileNobodyListens() {
        view_->SetBytes(Prose, false);
        listening = false;
        told.clear();
        view_->SetCaret(5);
        view_->ReplaceSelection("x");
        QVERIFY(told.empty());
        listening = true;
        view_->SetCaret(2);
        // Exactly one event: the text typed and the caret moved in the meantime are not told
        // later.
        QCOMPARE(told.size(), std::size_t{1});
        QCOMPARE(told[0].type, QAccessible::TextCaretMoved);
        QCOMPARE(told[0].position, 2);
    }

    void geometryMeetsOffsets() {
        view_->SetBytes(Prose, false);
        // The start of the text, a place inside a word, the first character after the break and
        // one further on in the second line.
        for (int offset : {0, 5, 23, 30}) {
            const QRect rect = Text()->characterRect(offset);
            QVERIFY(rect.isValid());
            // Either half of a character is that character.
            const int y = rect.center().y();
            // The points lie a quarter of the width in from each side. A lookup that rounds to the
            // nearest gap between characters, as when a click places the caret, would give the
            // next offset for the right one.
            QCOMPARE(Text()->offsetAtPoint(QPoint(rect.left() + rect.width() / 4, y)), offset);
            QCOMPARE(Text()->offsetAtPoint(QPoint(rect.right() - rect.width() / 4, y)), offset);
        }
        // A point outside the viewport belongs to no character and gives -1, even though text lies
        // close by.
        QCOMPARE(Text()->offsetAtPoint(view_->viewport()->mapToGlobal(QPoint(-5, -5))), -1);
    }

    // A character out of sight has a place above or below the viewport, as
    // far off as the rows between: a reader's flat review, reading rows from
    // the caret's outward, stops at the screen's edge.
    void placesOutOfSight_data() {
        QTest::addColumn<std::string>("bytes");
        std::string lines;
        for (int line = 0; line < 3000; ++line)
            lines += "line " + std::to_string(line) + "\r\n";
        std::string paragraphs;
        // Each paragraph starts with a word of 480 letters, which is too long for a row and has to
        // be broken inside the word.
        for (int line = 0; line < 200; ++line)
            paragraphs += std::string(40 * 12, 'w').replace(0, 1, "P") + " words\r\n";
        // One line of 20 million characters without a single break, so all its rows come from
        // wrapping. Every third digit is varied.
        std::string message(20'000'000, '0');
        for (std::size_t i = 0; i < message.size(); i += 3)
            message[i] = "0123456789ABCDEF"[i % 16];
        QTest::newRow("short lines") << lines;
        QTest::newRow("wrapped lines") << paragraphs;
        QTest::newRow("a 20M-digit message") << message;
    }

    void placesOutOfSight() {
        QFETCH(std::string, bytes);
        view_->SetBytes(bytes, false);
        const int size = int(bytes.size());
        // With the caret in the middle there are many rows out of sight both above and below.
        view_->SetCaret(std::size_t(size / 2));
        QAccessibleTextInterface* text = Text();
        // The viewport in screen coordinates, the ones characterRect answers in.
        const QRect sight(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        const auto inSight = [&](const QRect& r) {
            // A row that is only partly visible counts as in sight.
            return r.bottom() >= sight.top() && r.top() <= sight.bottom();
        };
        const Unit caretRow = At(text, text->cursorPosition(), QAccessible::LineBoundary);
        const QRect caretBox = text->characterRect(caretRow.start);
        QVERIFY(inSight(caretBox));
        // The view gives the place within its viewport, the interface the place on the screen;
        // they differ by the viewport's top left corner.
        QCOMPARE(caretBox,
                 view_->CharacterRect(std::size_t(caretRow.start)).translated(sight.topLeft()));
        const int height = caretBox.height();

        // Outward from the caret's row, one row height a row, until one
        // lies wholly beyond an edge: there are a screen of rows, not more.
        int rows = 1;
        Unit row = caretRow;
        QRect box = caretBox;
        for (int steps = 0; inSight(box); ++steps, ++rows) {
            // A limit for the walk: if rows out of sight were given places inside the viewport, it
            // would go on through the whole text.
            QVERIFY2(steps < 100, "rows above the caret never leave the screen");
            QVERIFY(row.start > 0);
            // The character before a row's start belongs to the row above, even when it is the LF
            // of a break, since a break is read with the row it ends.
            row = At(text, row.start - 1, QAccessible::LineBoundary);
            const QRect next = text->characterRect(row.start);
            // Also holds for the last step, to a row that is no longer in sight: its place
            // continues the even spacing of the visible ones.
            QCOMPARE(next.top(), box.top() - height);
            box = next;
        }
        QVERIFY(box.bottom() < sight.top());
        // The way down starts at the caret's row again, which has been counted already.
        row = caretRow;
        box = caretBox;
        for (int steps = 0; inSight(box); ++steps, ++rows) {
            QVERIFY2(steps < 100, "rows below the caret never leave the screen");
            QVERIFY(row.end < size);
            // The end of a row includes its break, so it is the start of the next row.
            row = At(text, row.end, QAccessible::LineBoundary);
            const QRect next = text->characterRect(row.start);
            QCOMPARE(next.top(), box.top() + height);
            box = next;
        }
        QVERIFY(box.top() > sight.bottom());
        // The count includes one row beyond each edge, and at most two rows more than fit whole
        // can be partly visible: together the 4.
        QVERIFY(rows <= sight.height() / height + 4);

        // Far off, in the order of the text, each a character's size.
        std::vector<int> tops;
        // The places go from the start to the end of the text. The two around the middle lie a
        // sixteenth of the text from the caret, and the last is the end itself, where no character
        // stands but a rect is still expected.
        for (int offset : {0, 1, size / 8, size / 2 - size / 16, size / 2 + size / 16,
                           size - size / 8, size - 1, size}) {
            const QRect far = text->characterRect(offset);
            QVERIFY(far.width() > 0);
            QCOMPARE(far.height(), height);
            tops.push_back(far.top());
        }
        // Equal values are allowed, as neighbours such as 0 and 1 share a row.
        QVERIFY2(std::is_sorted(tops.begin(), tops.end()), "places out of the text's order");
        QVERIFY(tops[0] + height <= sight.top() && tops[2] + height <= sight.top());
        QVERIFY(tops[4] > sight.bottom() && tops.back() > sight.bottom());
    }

    // The stretch comes into sight; the caret stays where the user left it.
    void scrollsToAStretchWithoutTheCaret() {
        std::string bytes;
        for (int line = 0; line < 400; ++line)
            bytes += "line " + std::to_string(line) + "\r\n";
        view_->SetBytes(bytes, false);
        const auto far = int(bytes.find("line 300"));
        // The view has a rect only for a character in sight.
        const auto inSight = [this](int offset) {
            const QRect rect = view_->CharacterRect(std::size_t(offset));
            return !rect.isNull() && view_->viewport()->rect().contains(rect);
        };
        // Checked first, so that the scrolling is what brings the stretch into sight.
        QVERIFY(!inSight(far));
        Text()->scrollToSubstring(far, far + 8);
        QVERIFY(inSight(far));
        // The stretch is 8 characters long with its end left out, so far + 7 is its last one.
        QVERIFY(inSight(far + 7));
        QCOMPARE(view_->Caret(), std::size_t{0});
        Text()->scrollToSubstring(0, 4);
        QVERIFY(inSight(0));
        // Scrolling back has to move the view again and not just find the start still visible.
        QVERIFY(!inSight(far));
    }
};

// Makes the main function, with the QApplication that qApp stands for in initTestCase. The moc
// file is included after it because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"

// The one conversion between the code page's bytes and Qt's characters:
// every byte both ways, and the rule for text that comes in from outside
// (surrogates, NUL, line ends) and for text that goes out to other programs.
#include "textview/codepage.h"

#include <QTest>

#include <array>

using textview::BytesToForeign;
using textview::BytesToUnicode;
using textview::ForeignToBytes;
using textview::UnicodeToBytes;

// Checks the code page conversions in both directions, with byte strings turned into QByteArray
// for comparing. QtTest calls a slot ending in _data first, then runs its partner once per row,
// where QFETCH reads the columns by name. BytesToUnicode and UnicodeToBytes must undo each other
// exactly, while ForeignToBytes and BytesToForeign also rewrite line breaks, so a trip through
// those two may change the text.
class CodePageTest : public QObject {
    Q_OBJECT
private slots:
    void everyByteBothWays();
    void comingIn_data();
    void comingIn();
    void goingOut_data();
    void goingOut();
    void rowCharacters();
};

namespace {
QByteArray Bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace

// One character a byte and back; from outside, the same byte again, but a
// lone CR or LF, which comes in as a line break.
void CodePageTest::everyByteBothWays() {
    // NUL is left out because it ends text that comes in. The counter is an int since an unsigned
    // char would wrap from 255 to 0 and never reach 256.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const QString shown = BytesToUnicode(byte);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(Bytes(UnicodeToBytes(shown)), Bytes(byte));
        const std::string back = ForeignToBytes(BytesToForeign(byte));
        QCOMPARE(Bytes(back), Bytes(b == '\r' || b == '\n' ? std::string("\r\n") : byte));
    }
    // 0x80 and 0x9F become characters far from their own number, 0x81 becomes the control
    // character U+0081, and 0xA0 and 0xFF keep their number.
    QCOMPARE(BytesToUnicode("\x80\x81\x9F\xA0\xFF"),
             QStringLiteral("\u20AC\u0081\u0178\u00A0\u00FF"));
}

void CodePageTest::comingIn_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a surrogate pair is one character")
        << QStringLiteral("x\U0001F600y") << QByteArray("x?y");
    QTest::newRow("a lone high surrogate")
        << (QString(u'x') + QChar(0xD83D) + u'y') << QByteArray("x?y");
    QTest::newRow("a lone low surrogate")
        << (QString(u'x') + QChar(0xDE00) + u'y') << QByteArray("x?y");
    QTest::newRow("NUL ends it") << (QString(u'a') + QChar(0) + u'b') << QByteArray("a");
    QTest::newRow("outside the code page") << QStringLiteral("\u0100\u4E00") << QByteArray("??");
    // The literal is split because \xA0b would be read as one hex escape.
    QTest::newRow("no-break space") << QStringLiteral("a\u00A0b")
                                    << QByteArray("a\xA0"
                                                  "b");
    QTest::newRow("euro sign") << QStringLiteral("\u20AC") << QByteArray("\x80");
    QTest::newRow("CR") << QStringLiteral("a\rb") << QByteArray("a\r\nb");
    QTest::newRow("LF") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QByteArray("a\r\nb");
    // The first CR has no LF after it and is a break by itself; the CR LF is the second. Two
    // breaks, not three.
    QTest::newRow("CR CR LF") << QStringLiteral("\r\r\n") << QByteArray("\r\n\r\n");
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("a\u2028b\u2029") << QByteArray("a\r\nb\r\n");
}

void CodePageTest::comingIn() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Bytes(ForeignToBytes(text)), bytes);
}

void CodePageTest::goingOut_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("text");
    QTest::newRow("a line break") << QByteArray("a\r\nb") << QByteArray() << QStringLiteral("a\nb");
    // A CR at the end of a piece can't be judged until the next piece shows whether an LF follows.
    // Converting the pieces one by one would give CR LF here.
    QTest::newRow("a line break across two pieces")
        << QByteArray("a\r") << QByteArray("\nb") << QStringLiteral("a\nb");
    QTest::newRow("a lone CR") << QByteArray("a\rb") << QByteArray() << QStringLiteral("a\rb");
    QTest::newRow("a lone CR at the end")
        << QByteArray("a") << QByteArray("\r") << QStringLiteral("a\r");
    QTest::newRow("a lone LF") << QByteArray("a\nb") << QByteArray() << QStringLiteral("a\nb");
    // Only the CR directly before the LF is dropped. Fed back through ForeignToBytes, this result
    // would count as one break.
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QByteArray() << QStringLiteral("\r\n");
}

void CodePageTest::goingOut() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, text);
    const std::array<std::string_view, 2> pieces = {
        std::string_view(first.constData(), static_cast<std::size_t>(first.size())),
        std::string_view(second.constData(), static_cast<std::size_t>(second.size()))};
    QCOMPARE(BytesToForeign(pieces), text);
}

void CodePageTest::rowCharacters() {
    // CR and LF get visible symbols of one character each, so a row keeps one character per byte.
    QCOMPARE(textview::RowCharacter('\r'), u'\u240D');
    QCOMPARE(textview::RowCharacter('\n'), u'\u240A');
    QCOMPARE(textview::RowCharacter('a'), u'a');
    QCOMPARE(textview::RowCharacter(0x80), u'\u20AC');
}

QTEST_APPLESS_MAIN(CodePageTest)
#include "codepage_test.moc"

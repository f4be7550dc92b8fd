// The one conversion between the code page's bytes and Qt's characters:
// every byte both ways, and the rule for text that comes in from outside
// (surrogates, NUL, line ends) and for text that goes out to other programs.
#include "textview/codepage.h"
#include "textview/style.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <string>

using textview::BytesToForeign;
using textview::BytesToUnicode;
using textview::ForeignToBytes;
using textview::UnicodeToBytes;

class CodePageTest : public QObject {
    Q_OBJECT
private slots:
    void everyByteBothWays();
    void comingIn_data();
    void comingIn();
    void goingOut_data();
    void goingOut();
    void rowCharacters();
    void acrossBlocks_data();
    void acrossBlocks();
    void inPlace_data() { acrossBlocks_data(); }
    void inPlace();
    void everyByteAtEveryPlace();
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
    const textmodel::Pieces pieces(
        std::string_view(first.constData(), static_cast<std::size_t>(first.size())),
        std::string_view(second.constData(), static_cast<std::size_t>(second.size())));
    QCOMPARE(BytesToForeign(pieces), text);
}

void CodePageTest::rowCharacters() {
    QCOMPARE(textview::Style::Shown('\r'), u'\u240D');
    QCOMPARE(textview::Style::Shown('\n'), u'\u240A');
    QCOMPARE(textview::Style::Shown('a'), u'a');
    QCOMPARE(textview::Style::Shown(0x80), u'\u20AC');
}

// The conversions take 16 at a time where nothing needs deciding; a
// character that does, at every place in and around a block of 16, must come
// out as the one-at-a-time rule makes it. Each row is a special character
// (or pair) put into plain text at every offset from 0 to 40.
void CodePageTest::acrossBlocks_data() {
    QTest::addColumn<QString>("special");
    QTest::newRow("CR LF") << QStringLiteral("\r\n");
    QTest::newRow("lone CR") << QStringLiteral("\r");
    QTest::newRow("lone LF") << QStringLiteral("\n");
    QTest::newRow("CR CR LF") << QStringLiteral("\r\r\n");
    QTest::newRow("LF CR") << QStringLiteral("\n\r");
    QTest::newRow("Latin-1 letter") << QStringLiteral("\u00E9");
    QTest::newRow("y with diaeresis") << QStringLiteral("\u00FF");
    QTest::newRow("euro sign") << QStringLiteral("\u20AC");
    QTest::newRow("C1 control the code page keeps") << QStringLiteral("\u0081");
    QTest::newRow("C1 control it has not") << QStringLiteral("\u0080");
    QTest::newRow("outside the code page") << QStringLiteral("\u0100\u4E00");
    QTest::newRow("high byte 0xFF00") << QStringLiteral("\uFF41");
    QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600");
    QTest::newRow("high, pair") << (QString(QChar(0xD83D)) + QStringLiteral("\U0001F600"));
    QTest::newRow("pair, lone low") << (QStringLiteral("\U0001F600") + QChar(0xDE00));
    QTest::newRow("separators") << QStringLiteral("\u2028\u2029");
    QTest::newRow("DEL and space") << QStringLiteral("\u007F ");
}

namespace {
// The rule one character at a time, as it is written down.
std::string ForeignOneByOne(QStringView text) {
    std::string bytes;
    for (qsizetype i = 0; i < text.size() && text[i] != QChar(u'\0'); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            bytes += "\r\n";
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            bytes += '?';
            ++i;
        } else {
            const int b = textview::UnicodeToByte(c);
            bytes += b >= 0 ? static_cast<char>(b) : '?';
        }
    }
    return bytes;
}
} // namespace

void CodePageTest::acrossBlocks() {
    QFETCH(QString, special);
    const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOP");
    for (qsizetype at = 0; at <= 40; ++at) {
        // The special text, then the same again 17 on, so that two fall in
        // one block or in neighbours.
        QString text = plain.left(at) + special + plain.mid(at, 17) + special + plain;
        const QByteArray wanted = Bytes(ForeignOneByOne(text));
        QCOMPARE(Bytes(ForeignToBytes(text)), wanted);
        // And out again: straight to UTF-8, as through UTF-16.
        const std::string bytes = ForeignToBytes(text);
        // A lone CR or LF, which the bytes can hold, too.
        for (const std::string& out : {bytes, std::string(bytes).replace(at, 0, "\r"),
                                       std::string(bytes).replace(at, 0, "\n")}) {
            const QByteArray utf8 = BytesToForeign(out).toUtf8();
            QCOMPARE(textview::BytesToForeignUtf8(out), utf8);
            QCOMPARE(textview::ForeignUtf8Size(out), static_cast<std::size_t>(utf8.size()));
        }
    }
}

// The same rule counted first and then written where the bytes are to
// stay: the count is what is written, nothing past the room is touched, a
// room too small takes whole characters only, and a NUL anywhere in or
// around a block ends the text.
void CodePageTest::inPlace() {
    QFETCH(QString, special);
    const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOP");
    for (qsizetype at = 0; at <= 40; ++at) {
        const QString text = plain.left(at) + special + plain.mid(at, 17) + special + plain;
        for (qsizetype nul : {qsizetype(-1), at, at + 1, at + 16, at + 17, text.size() - 1}) {
            QString cut = text;
            if (nul >= 0)
                cut[nul] = QChar(u'\0');
            const std::string wanted = ForeignOneByOne(cut);
            QCOMPARE(textview::ForeignBytesSize(cut), wanted.size());
            for (std::size_t room : {wanted.size(), wanted.size() / 2, std::size_t(17)}) {
                room = std::min(room, wanted.size());
                std::string out(room + 32, '#');
                const std::size_t written = textview::ForeignToBytes(cut, out.data(), room);
                QVERIFY(written <= room);
                QVERIFY(room - written < 2); // a line break needs two
                QCOMPARE(Bytes(out.substr(0, written)), Bytes(wanted.substr(0, written)));
                QCOMPARE(Bytes(out.substr(room)), Bytes(std::string(32, '#')));
            }
        }
    }
}

// Every byte, each one at every place of a block: the table and the fast
// path agree on all 255.
void CodePageTest::everyByteAtEveryPlace() {
    for (int b = 1; b < 256; ++b)
        for (std::size_t at = 0; at < 34; ++at) {
            std::string bytes(40, 'x');
            bytes[at] = static_cast<char>(b);
            const QString foreign = BytesToForeign(bytes);
            QCOMPARE(textview::BytesToForeignUtf8(bytes), foreign.toUtf8());
            QCOMPARE(Bytes(ForeignToBytes(foreign)), Bytes(ForeignOneByOne(foreign)));
        }
}

QTEST_APPLESS_MAIN(CodePageTest)
#include "codepage_test.moc"

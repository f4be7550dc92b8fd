// Long unbroken runs (an encrypted message is one) wrap anywhere; text with
// places to break wraps at words.
#include "fixture.h"

#include "windows/textarea.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

using namespace wintest;

class WrapTest : public QObject {
    Q_OBJECT
private slots:
    void modeOfSetText_data();
    void modeOfSetText();
    void hugeMessage();
    void typingIntoShortText();
    void comesBackBelowTheLowerLength();
    void encryptAndUndo_data();
    void encryptAndUndo();
    void newTextDecidesAlone();
};

void WrapTest::modeOfSetText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("anywhere");
    const int from = windows::TextArea::WrapAnywhereFrom;
    QTest::newRow("ordinary text") << QByteArray("lorem ipsum dolor ").repeated(20000) << false;
    QTest::newRow("run just short") << QByteArray(from - 1, '7') << false;
    QTest::newRow("run long enough") << QByteArray(from, '7') << true;
    QTest::newRow("long run on a later line")
        << QByteArray("short\r\n") + QByteArray(from, 'x') << true;
    QTest::newRow("tabs break runs") << QByteArray("1234567\t").repeated(1000) << false;
    QTest::newRow("lone LF does not break a run") << QByteArray("12345678\n").repeated(200) << true;
}

void WrapTest::modeOfSetText() {
    QFETCH(QByteArray, text);
    QFETCH(bool, anywhere);
    Windows w;
    w.form.SetMemoText(FromQt(text));
    QCOMPARE(w.form.Memo1->WrapsAnywhere(), anywhere);
    QCOMPARE(w.form.MemoText().size(), static_cast<std::size_t>(text.size()));
}

void WrapTest::hugeMessage() {
    Windows w;
    const std::string digits(2'000'000, '5');
    w.form.SetMemoText(digits);
    QVERIFY(w.form.Memo1->WrapsAnywhere());
    // Lay it out to its end, as scrolling there would.
    w.form.Memo1->moveCursor(QTextCursor::End);
    w.form.Memo1->ensureCursorVisible();
    QTest::qWait(0);
    QVERIFY(w.form.Memo1->verticalScrollBar()->maximum() > 0);
    QCOMPARE(w.form.MemoText(), digits);

    w.form.SetMemoText("short again");
    QVERIFY(!w.form.Memo1->WrapsAnywhere());
}

void WrapTest::typingIntoShortText() {
    Windows w;
    w.form.SetMemoText("short");
    w.form.Memo1->moveCursor(QTextCursor::End);
    w.TypeText(QStringLiteral("er and longer"));
    QVERIFY(!w.form.Memo1->WrapsAnywhere());
}

void WrapTest::comesBackBelowTheLowerLength() {
    Windows w;
    const int from = windows::TextArea::WrapAnywhereFrom;
    const int below = windows::TextArea::WrapWordsBelow;
    w.form.SetMemoText(std::string(from - 1, 'x'));
    w.form.Memo1->moveCursor(QTextCursor::End);
    QVERIFY(!w.form.Memo1->WrapsAnywhere());
    w.TypeText(QStringLiteral("x"));
    QVERIFY(w.form.Memo1->WrapsAnywhere());

    auto cutTo = [&](int length) {
        QTextCursor cursor(w.form.Memo1->document());
        cursor.setPosition(length);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        w.form.Memo1->setTextCursor(cursor);
        QTest::keyClick(w.form.Memo1, Qt::Key_Delete);
        QCOMPARE(w.form.MemoText().size(), static_cast<std::size_t>(length));
    };
    cutTo(below);
    QVERIFY(w.form.Memo1->WrapsAnywhere());
    cutTo(below - 1);
    QVERIFY(!w.form.Memo1->WrapsAnywhere());
}

void WrapTest::encryptAndUndo_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("words") << QByteArray("a few words ").repeated(60);
    // A run between the two lengths (a long address, a row of dashes) must
    // not inherit the message's mode when Undo brings the text back.
    QTest::newRow("words and a mid-length run") << QByteArray("a few words ").repeated(20) +
                                                       QByteArray(300, 'u') +
                                                       QByteArray(" and more words").repeated(20);
}

void WrapTest::encryptAndUndo() {
    QFETCH(QByteArray, text);
    Windows w;
    w.form.SetMemoText(text.toStdString());
    Type(w.form.Edit2, QStringLiteral("pw"));
    QVERIFY(!w.form.Memo1->WrapsAnywhere());
    w.form.Encrypt1->trigger();
    QVERIFY(w.form.Memo1->WrapsAnywhere());
    w.form.Memo1->undo();
    QVERIFY(!w.form.Memo1->WrapsAnywhere());
    w.form.Memo1->redo();
    QVERIFY(w.form.Memo1->WrapsAnywhere());
    Type(w.form.Edit2, QStringLiteral("pw"));
    w.form.Decrypting1->trigger();
    QCOMPARE(w.form.MemoText(), text.toStdString());
    QVERIFY(!w.form.Memo1->WrapsAnywhere());
}

// A text set after a message wraps as it would have on its own.
void WrapTest::newTextDecidesAlone() {
    Windows w;
    w.form.SetMemoText(std::string(5000, 'A'));
    QVERIFY(w.form.Memo1->WrapsAnywhere());
    w.form.SetMemoText("words " + std::string(300, '-') + " words");
    QVERIFY(!w.form.Memo1->WrapsAnywhere());
}

QTEST_MAIN(WrapTest)
#include "wrap_test.moc"

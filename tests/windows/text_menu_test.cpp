// Encrypt and Decrypt from the Text menu, with the password typed into the
// real field and the real "Bad password!" box.
#include "fixture.h"

#include "cipher/message.h"
#include "tests/support/hex.h"
#include "textview/textview.h"

#include <QLineEdit>
#include <QTest>

using namespace windows_test;

// Runs text through the Encrypt and Decrypt commands of the real window and compares the bytes
// before and after. The password is typed into Edit2 before a command, and typed again before the
// next, since a successful Encrypt empties the field. One undo takes back a whole command. A
// command that does nothing or is refused must leave the text and its change mark alone. The
// messages to be refused are made by cipher::EncryptMessage directly, not through the menu.
class TextMenuTest : public QObject {
    Q_OBJECT
private slots:
    void encryptThenDecrypt_data();
    void encryptThenDecrypt();
    void undoTakesBack_data();
    void undoTakesBack();
    void encryptOfEmptyTextDoesNothing();
    void badPassword_data();
    void badPassword();
    void tooShortToDecrypt_data();
    void tooShortToDecrypt();
};

void TextMenuTest::encryptThenDecrypt_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("text");
    // 255 bytes, from 1 to 255; zero is left out.
    QByteArray every;
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    QTest::newRow("every byte") << QStringLiteral("s3cret") << every;
    QTest::newRow("lone CR and LF") << QStringLiteral("pw") << QByteArray("\r\r\n\n\ra\nb\r");
    QTest::newRow("no password") << QString() << QByteArray("open to all\r\n");
    QTest::newRow("twenty characters") << QStringLiteral("abcdefghijklmnopqrst") << QByteArray("x");
    QTest::newRow("code page password")
        << QStringLiteral("\u20ac\u00e9\u00a0~") << QByteArray("caf\xE9");
    QTest::newRow("password has digits") << QStringLiteral("0123") << QByteArray("4567");
}

void TextMenuTest::encryptThenDecrypt() {
    QFETCH(QString, password);
    QFETCH(QByteArray, text);
    Windows w;
    w.form.SetMemoText(FromQt(text));
    TypeKeys(w.form.Edit2, password);
    // Makes sure the typed password arrived as bytes before it is used.
    QCOMPARE(w.form.State().Password.str(), Bytes(password));

    w.form.Encrypt1->trigger();
    const std::string message = w.form.MemoText();
    QVERIFY2(!message.empty() && support::AllUpperCaseHexDigits(message), message.c_str());
    // Two digits for a byte, and one byte more than password and text together: with 20 password
    // characters and the text "x" that is 2 * (20 + 1 + 1) = 44.
    QCOMPARE(message.size(),
             2 * (Bytes(password).size() + 1 + static_cast<std::size_t>(text.size())));
    QVERIFY(w.form.Edit2->text().isEmpty());
    QVERIFY(w.Modified());

    // Encrypt emptied the field; without this, Decrypt would run with no password.
    TypeKeys(w.form.Edit2, password);
    w.form.Decrypting1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), FromQt(text));
}

void TextMenuTest::undoTakesBack_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Ctrl+Z") << true;
    QTest::newRow("undo") << false;
}

void TextMenuTest::undoTakesBack() {
    QFETCH(bool, byKey);
    Windows w;
    auto undo = [&] {
        if (byKey)
            QTest::keyClick(w.form.Memo1, Qt::Key_Z, Qt::ControlModifier);
        else
            w.form.Memo1->undo();
    };
    w.TypeText(QStringLiteral("plain\ntext"));
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Encrypt1->trigger();
    const std::string message = w.form.MemoText();
    QVERIFY(!message.empty() && support::AllUpperCaseHexDigits(message));

    // One undo goes back from the message to the typed text, so the replacement is a single step
    // and the typing before it stays.
    undo();
    QCOMPARE(w.form.MemoText(), std::string("plain\r\ntext"));
    w.form.Memo1->redo();
    QCOMPARE(w.form.MemoText(), message);

    // Undo and redo do not bring the password back, so it is typed again.
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Decrypting1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), std::string("plain\r\ntext"));
    // Takes back the decryption only: the memo holds the message again, and still counts as
    // changed.
    undo();
    QCOMPARE(w.form.MemoText(), message);
    QVERIFY(w.Modified());
}

// With no text there is nothing to encrypt: unlike after a real Encrypt, the password stays in the
// field, and no undo step appears.
void TextMenuTest::encryptOfEmptyTextDoesNothing() {
    Windows w;
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Encrypt1->trigger();
    QCOMPARE(w.form.MemoText(), std::string());
    QCOMPARE(w.form.Edit2->text(), QStringLiteral("pw"));
    QVERIFY(!w.Modified());
    QVERIFY(!w.form.Memo1->IsUndoAvailable());
}

void TextMenuTest::badPassword_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("escape");
    const auto message = [](std::string_view password, std::string_view text) {
        return ToQt(cipher::EncryptMessage(password, text));
    };
    QTest::newRow("wrong") << message("right", "text") << QStringLiteral("wrong") << false;
    QTest::newRow("none given") << message("right", "text") << QString() << false;
    // A part of the password, or the password with more behind it, must fail like any other wrong
    // one.
    QTest::newRow("shorter") << message("right", "text") << QStringLiteral("righ") << false;
    QTest::newRow("longer") << message("right", "text") << QStringLiteral("rights") << false;
    QTest::newRow("other case") << message("right", "text") << QStringLiteral("Right") << false;
    QTest::newRow("given one, none used") << message("", "text") << QStringLiteral("x") << false;
    QTest::newRow("not a message") << QByteArray("hello world") << QStringLiteral("x") << false;
    QTest::newRow("Esc dismisses") << message("right", "text") << QStringLiteral("wrong") << true;
}

void TextMenuTest::badPassword() {
    QFETCH(QByteArray, message);
    QFETCH(QString, given);
    QFETCH(bool, escape);
    Windows w;
    w.form.SetMemoText(FromQt(message));
    TypeKeys(w.form.Edit2, given);

    // The box has the one button OK, and Esc has to close it too.
    if (escape)
        w.modals.Press(Qt::Key_Escape);
    else
        w.modals.Click(QMessageBox::Ok);
    w.form.Decrypting1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    const SeenModal& box = w.modals.Seen().at(0);
    QCOMPARE(box.title, QStringLiteral("Confirm"));
    QCOMPARE(box.text, QStringLiteral("Bad password!"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.icon, QMessageBox::Question);

    QCOMPARE(w.form.MemoText(), FromQt(message));
    QVERIFY(!w.Modified());
    // A refused password stays in the field, while a successful Encrypt clears it.
    QCOMPARE(w.form.Edit2->text(), given);
    QVERIFY(!w.form.Memo1->IsUndoAvailable());
}

void TextMenuTest::tooShortToDecrypt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    // A single digit is only half a byte in hex, so it cannot hold a message.
    QTest::newRow("one digit") << QByteArray("7");
}

void TextMenuTest::tooShortToDecrypt() {
    QFETCH(QByteArray, text);
    Windows w;
    w.form.SetMemoText(FromQt(text));
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    // Not even the box: the command stops before the password check.
    w.form.Decrypting1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.form.MemoText(), FromQt(text));
    QVERIFY(!w.Modified());
}

QTEST_MAIN(TextMenuTest)
#include "text_menu_test.moc"

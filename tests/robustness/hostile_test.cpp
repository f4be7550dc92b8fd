// Hostile input through the real main window: files of any bytes, names that
// are not files, texts that are not messages, and edge sizes for Encrypt and
// the password field. Each case works or shows a clear box, and leaves the
// document as it was whenever it fails.
#include "robustness.h"

#include "cipher/message.h"
#include "tests/support/hex.h"
#include "textview/codepage.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace robustness_test;

namespace {

// Drives the real main window through its menu actions and keys, with the answers to its file
// boxes and questions set beforehand and the boxes it shows recorded. A case typically writes a
// raw file, opens it, triggers one command, and then compares the recorded boxes, the memo, the
// file name, the password and the modified mark. The text expected from random files comes from
// ReferenceLines, which the table of short files checks in turn. Each data row starts with a new
// window and an empty folder, so no row depends on another.
constexpr std::size_t MiB = 1024 * 1024;

// The size is passed along because the data may hold NULs, at which a string built from the
// pointer alone would end.
std::string Bytes(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Lines of `lineLength` bytes from `alphabet`, each with its CR LF.
std::string RandomLines(std::uint32_t seed, std::size_t size, std::size_t lineLength,
                        std::string_view alphabet) {
    std::string text = RandomBytes(seed, size, alphabet);
    // The line ends overwrite random bytes instead of being inserted, so the text keeps exactly
    // `size` bytes. With lines of 70 they go at 70, 142, 214 and so on, and the last two bytes are
    // then made a line end too, which leaves a shorter last line. The size must be at least 2.
    for (std::size_t at = lineLength; at + 1 < text.size(); at += lineLength + 2)
        text.replace(at, 2, "\r\n");
    text.replace(text.size() - 2, 2, "\r\n");
    return text;
}

// The error table's messages that tell the user what went wrong; the ones
// that only give a number, or say the file is missing, would not.
bool IsClearRefusal(const std::string& message) {
    for (std::string_view clear : {"File access denied.", "Invalid filename.", "Disk full.",
                                   "Too many open files.", "Read beyond end of file."})
        if (message == clear)
            return true;
    return false;
}

// Not hexadecimal digits in either case, so no pair decodes to anything.
constexpr std::string_view NotDigits = "GHIJKLMNOPQRSTUVWXYZghijklmnopqrstuvwxyz !?.,;:-_()";

} // namespace

// Qt Test runs the private slots as tests, taking the rows from the slot of the same name with
// _data, and calls init and cleanup around each row. The helpers below are not slots, so they are
// not run as tests.
class HostileTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void randomBytes_data();
    void randomBytes();
    void nulAndCtrlZ_data();
    void nulAndCtrlZ();
    void notAFile_data();
    void notAFile();
    void decryptText_data();
    void decryptText();
    void largeMessage();
    void encryptOneByte_data();
    void encryptOneByte();
    void encryptEmpty_data();
    void encryptEmpty();
    void pastedPassword_data();
    void pastedPassword();

private:
    std::string Path(std::string_view name) const {
        return dir_->path().toStdString() + "/" + std::string(name);
    }
    // A document the user has open, edited when `modified`.
    void ShowDocument(bool modified);
    void ExpectNothingUnasked();

    // Declared before the window, so that the folder outlives it even if cleanup does not run.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedForm> form_;
};

void HostileTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    form_ = std::make_unique<ScriptedForm>();
}

void HostileTest::cleanup() {
    // The window goes first, while the folder of its files still exists; QTemporaryDir deletes the
    // folder when it is destroyed.
    form_.reset();
    dir_.reset();
}

// A failed check returns from this helper alone, so callers wrap the call in CHECKED. The Reset at
// the end separates what opening and typing recorded from what the tested command does.
void HostileTest::ShowDocument(bool modified) {
    RawWrite(Path("mine.txt"), "my text\r\nsecond line\r\n");
    form_->OpenThroughMenu(Path("mine.txt"));
    QCOMPARE(ToQt(form_->MemoText()), QByteArray("my text\r\nsecond line\r\n"));
    if (modified)
        QTest::keyClicks(form_->Memo1, QStringLiteral("edited "));
    QCOMPARE(int(form_->State().Modified), modified ? 1 : 0);
    form_->Reset();
}

// Looks both ways: Unscripted reports what happened without a prepared answer, and an answer still
// waiting means that a box the test counted on did not open.
void HostileTest::ExpectNothingUnasked() {
    if (!form_->Unscripted().empty())
        QFAIL(("not scripted: " + form_->Unscripted().front()).c_str());
    QVERIFY(form_->openAnswers.empty());
    QVERIFY(form_->saveAnswers.empty());
    QVERIFY(form_->confirmAnswers.empty());
}

void HostileTest::randomBytes_data() {
    QTest::addColumn<QByteArray>("file");
    // How much of the file at least must come through, so that a file cut
    // short early by a stray Ctrl+Z cannot pass for the whole.
    QTest::addColumn<int>("atLeast");

    // Ctrl+Z ends the text and is one byte value in 256, so very little may come through; no
    // minimum is asked for here.
    QTest::newRow("any byte") << ToQt(RandomBytes(1, MiB)) << 0;

    std::string noCtrlZ = RandomBytes(2, MiB);
    for (char& c : noCtrlZ)
        if (c == 26)
            c = 'Z';
    QTest::newRow("any byte but Ctrl+Z") << ToQt(noCtrlZ) << int(MiB / 4);

    // The length is given because the literal holds a NUL; without it the alphabet would stop
    // after its first four characters.
    QTest::newRow("line ends, NULs and lone LFs crowded")
        << ToQt(RandomBytes(3, MiB, std::string_view("ab\r\n\0\r\n\x80\xFF \t", 11)))
        << int(MiB / 4);

    // Long stretches the reader may copy whole, broken by a rare special byte.
    std::string sparse = RandomLines(4, MiB, 70, "abcdefghijklmnopqrstuvwxyz \xE9\xFC");
    const std::string specials("\0\r\n", 3);
    const std::string where = RandomBytes(5, 400);
    std::size_t at = 0;
    // Taken as unsigned char, since a plain char may be negative and would move the position
    // backwards.
    for (unsigned char step : where) {
        // The special bytes lie 1000 to 3040 bytes apart. A step of 10 moves on by 1080 and, as 10
        // % 3 is 1, puts a CR there. One that falls on half of a CR LF leaves the other half
        // alone.
        at += 1000 + step * 8;
        if (at >= sparse.size())
            break;
        sparse[at] = specials[step % specials.size()];
    }
    QTest::newRow("CR LF lines, rare NULs and lone CRs and LFs") << ToQt(sparse) << int(MiB / 2);
}

void HostileTest::randomBytes() {
    QFETCH(QByteArray, file);
    QFETCH(int, atLeast);
    const std::string bytes = Bytes(file);
    const std::string expected = ReferenceLines(bytes);
    qInfo("%zu of %zu bytes kept", expected.size(), bytes.size());
    // Checks the test data, not the program: a reference cut short would make the comparison below
    // prove little.
    QVERIFY(expected.size() >= static_cast<std::size_t>(atLeast));
    RawWrite(Path("random.bin"), bytes);

    form_->OpenThroughMenu(Path("random.bin"));

    CHECKED(ExpectNothingUnasked());
    QVERIFY(form_->errors.empty());
    const std::string diff = Difference(form_->MemoText(), expected);
    QVERIFY2(diff.empty(), diff.c_str());
    QCOMPARE(ToQt(form_->State().CurrentFileName), ToQt(Path("random.bin")));
    QCOMPARE(int(form_->State().Modified), 0);
    // Opening must not write to the file.
    QVERIFY2(RawRead(Path("random.bin")) == bytes, "the file was changed");
}

void HostileTest::nulAndCtrlZ_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");

    // Each special byte put in at every position of two short files: a line
    // with a lone LF before a last line without line end, and one line ended
    // by CR LF.
    struct Case {
        std::string_view base;
        std::size_t at;
        char special;
        std::string_view expected;
    };
    const std::string_view first = "a\nb\r\ncd";
    const std::string_view second = "ab\r\n";
    // A NUL drops the rest of its line together with the line end, and a lone LF does not end a
    // line. So NUL at 1 of the first text leaves "a" from the first line, with "cd" and its added
    // CR LF right behind it. Ctrl+Z ends the whole file; a line begun before it still gets its CR
    // LF, while an empty one adds nothing.
    const Case cases[] = {
        {first, 0, '\0', "cd\r\n"},
        {first, 1, '\0', "acd\r\n"},
        {first, 2, '\0', "a\ncd\r\n"},
        {first, 3, '\0', "a\nbcd\r\n"},
        {first, 4, '\0', "a\nb\r\n"},
        {first, 5, '\0', "a\nb\r\n"},
        {first, 6, '\0', "a\nb\r\nc"},
        {first, 7, '\0', "a\nb\r\ncd"},
        {first, 0, 26, ""},
        {first, 1, 26, "a\r\n"},
        {first, 2, 26, "a\n\r\n"},
        {first, 3, 26, "a\nb\r\n"},
        {first, 4, 26, "a\nb\r\n"},
        {first, 5, 26, "a\nb\r\n"},
        {first, 6, 26, "a\nb\r\nc\r\n"},
        {first, 7, 26, "a\nb\r\ncd\r\n"},
        {second, 0, '\0', ""},
        {second, 1, '\0', "a"},
        {second, 2, '\0', "ab"},
        {second, 3, '\0', "ab\r\n"},
        {second, 4, '\0', "ab\r\n"},
        {second, 0, 26, ""},
        {second, 1, 26, "a\r\n"},
        {second, 2, 26, "ab\r\n"},
        {second, 3, 26, "ab\r\n"},
        {second, 4, 26, "ab\r\n"},
    };
    for (const Case& c : cases) {
        std::string file(c.base);
        // A position equal to the length of the base appends the byte at the end.
        file.insert(c.at, 1, c.special);
        // The NUL counts as false here, so the byte itself picks its name.
        const std::string tag = std::string(c.special ? "Ctrl+Z" : "NUL") + " at " +
                                std::to_string(c.at) + " of \"" + Printable(c.base) + "\"";
        QTest::newRow(tag.c_str()) << ToQt(file) << ToQt(c.expected);
    }
}

void HostileTest::nulAndCtrlZ() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    // The reference the random files are checked against must agree too.
    QCOMPARE(ToQt(ReferenceLines(Bytes(file))), expected);
    RawWrite(Path("short.txt"), Bytes(file));

    form_->OpenThroughMenu(Path("short.txt"));

    CHECKED(ExpectNothingUnasked());
    QVERIFY(form_->errors.empty());
    QCOMPARE(ToQt(form_->MemoText()), expected);
    QCOMPARE(int(form_->State().Modified), 0);
}

void HostileTest::notAFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("modified");

    // A device is opened under its own path, so `kind` is also the file name for these rows; the
    // other kinds are made in the scratch folder.
    for (const char* kind : {"folder", "/dev/zero", "/dev/null", "FIFO", "FIFO with a writer"}) {
        QTest::addRow("open %s", kind) << QString::fromLatin1(kind) << false << false;
        QTest::addRow("open %s over an edited text", kind)
            << QString::fromLatin1(kind) << false << true;
    }
    // Saving is tried only on names in the scratch folder: a fault must not
    // be able to replace a system device.
    for (const char* kind : {"folder", "FIFO", "FIFO with a writer"})
        QTest::addRow("save as %s", kind) << QString::fromLatin1(kind) << true << true;
}

// Takes the memo, the name, the folder's entries and the peak memory before the command, and
// expects one clear error box and all of them as before. The object itself has to keep its type as
// well, so a save may not put an ordinary file in its place.
void HostileTest::notAFile() {
    QFETCH(QString, kind);
    QFETCH(bool, save);
    QFETCH(bool, modified);

    std::string target = kind.toStdString();
    int writer = -1;
    if (kind == QStringLiteral("folder")) {
        target = Path("folder.txt");
        QCOMPARE(::mkdir(target.c_str(), 0755), 0);
    } else if (kind.startsWith(QStringLiteral("FIFO"))) {
        target = Path("fifo.txt");
        QCOMPARE(::mkfifo(target.c_str(), 0644), 0);
        if (kind.endsWith(QStringLiteral("writer"))) {
            // Read-write opens a FIFO without waiting; what it holds would be
            // read forever by a reader that took it for a file.
            writer = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(writer >= 0);
            const std::string data(4096, 'f');
            // This much fits into the buffer of an empty pipe, so the write finishes without a
            // reader.
            QCOMPARE(::write(writer, data.data(), data.size()), ssize_t(data.size()));
        }
    }
    CHECKED(ShowDocument(modified));
    const std::string text = form_->MemoText();
    const std::string name = form_->State().CurrentFileName;
    const std::set<std::string> entries = Entries(dir_->path().toStdString());
    const std::uint64_t peak = PeakResidentBytes();

    if (save) {
        form_->saveAnswers = {target};
        // A plain open of a FIFO waits until the other end is opened too, so a program that tried
        // it would hang here; the watchdog covers just this block.
        Watchdog watchdog("Save as " + target, 20);
        form_->Saveas1->trigger();
    } else {
        form_->openAnswers = {target};
        // Opening over an edited text asks whether to save it first. No lets the command go on to
        // the target, which is what this case is about.
        if (modified)
            form_->confirmAnswers = {editor::Answer::No};
        Watchdog watchdog("Open " + target, 20);
        form_->Open1->trigger();
    }
    // Closed only after the command, so that the FIFO had a writer and waiting data all the while.
    if (writer >= 0)
        ::close(writer);

    CHECKED(ExpectNothingUnasked());
    QCOMPARE(form_->errors.size(), std::size_t(1));
    qInfo("%s", form_->errors.front().c_str());
    QVERIFY2(IsClearRefusal(form_->errors.front()), form_->errors.front().c_str());
    QCOMPARE(ToQt(form_->MemoText()), ToQt(text));
    if (!save)
        QCOMPARE(ToQt(form_->State().CurrentFileName), ToQt(name));
    QCOMPARE(int(form_->State().Modified), modified ? 1 : 0);
    QCOMPARE(AsList(Entries(dir_->path().toStdString())), AsList(entries));
    // Reading /dev/zero as a file would find no end and keep filling memory. A peak does not fall,
    // so the subtraction cannot wrap.
    QVERIFY2(PeakResidentBytes() - peak < 256 * MiB, "reading it took hundreds of megabytes");
    struct stat st {};
    // lstat looks at the entry itself and would not follow a link put in its place.
    QCOMPARE(::lstat(target.c_str(), &st), 0);
    if (kind == QStringLiteral("folder"))
        QVERIFY(S_ISDIR(st.st_mode));
    else if (kind.startsWith(QStringLiteral("FIFO")))
        QVERIFY(S_ISFIFO(st.st_mode));
    else
        QVERIFY(S_ISCHR(st.st_mode));

    // The text is still there to be saved where it can be.
    form_->Reset();
    form_->saveAnswers = {Path("rescued.txt")};
    form_->Saveas1->trigger();
    QVERIFY(form_->errors.empty());
    QCOMPARE(ToQt(RawRead(Path("rescued.txt")).value()), ToQt(text));
}

void HostileTest::decryptText_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("password");

    // 78 characters and a CR LF make 80 bytes, so the 10 MiB divide into 131072 full lines.
    QTest::newRow("10 MB of lines")
        << ToQt(RandomLines(11, 10 * MiB, 78, NotDigits)) << QStringLiteral("secret");
    QTest::newRow("10 MB of lines, no password")
        << ToQt(RandomLines(12, 10 * MiB, 78, NotDigits)) << QString();
    QTest::newRow("10 MB in one line")
        << ToQt(RandomBytes(13, 10 * MiB, NotDigits)) << QStringLiteral("secret");
    // Valid hexadecimal digits throughout, so unlike the rows above this one can be refused only
    // for its password.
    QTest::newRow("a message under another password")
        << ToQt(cipher::EncryptMessage("other", "some text")) << QStringLiteral("secret");
}

void HostileTest::decryptText() {
    QFETCH(QByteArray, file);
    QFETCH(QString, password);
    RawWrite(Path("text.txt"), Bytes(file));
    form_->OpenThroughMenu(Path("text.txt"));
    QVERIFY(form_->errors.empty());
    form_->TypePassword(password.toStdString());
    QCOMPARE(ToQt(form_->State().Password), password.toUtf8());
    // Compared with the memo and not with the file, because the reader adds a CR LF to a text
    // without a last line end, as in the row with one line.
    const std::string text = form_->MemoText();
    form_->Reset();

    form_->Decrypting1->trigger();

    CHECKED(ExpectNothingUnasked());
    QVERIFY(form_->errors.empty());
    // The refusal comes as a question box with nothing but OK, so it is recorded among the
    // confirms and not the errors.
    QCOMPARE(AsList(form_->confirms),
             AsList(std::vector<Question>{{std::string(BadPassword), editor::Buttons::Ok}}));
    const std::string diff = Difference(form_->MemoText(), text);
    QVERIFY2(diff.empty(), diff.c_str());
    QCOMPARE(int(form_->State().Modified), 0);
    // The password stays in the field and in the state after a refusal, whereas a successful
    // Encrypt clears both.
    QCOMPARE(form_->Edit2->text(), password);
    QCOMPARE(ToQt(form_->State().Password), password.toUtf8());
}

// Follows one text through Encrypt, Save as, New, Open and Decrypt, and expects it back byte for
// byte.
void HostileTest::largeMessage() {
    // Any byte but the three the reader treats specially, in CR LF lines.
    std::string alphabet;
    // Starts at 1 to leave out NUL. LF stays in the alphabet, because the reader keeps a lone LF
    // as text.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != 26)
            alphabet += static_cast<char>(b);
    const std::string text = RandomLines(21, 5 * MiB, 70, alphabet);
    const std::string password = "Twenty characters ok";
    RawWrite(Path("plain.txt"), text);
    form_->OpenThroughMenu(Path("plain.txt"));
    QVERIFY(form_->MemoText() == text);
    form_->TypePassword(password);

    form_->Encrypt1->trigger();

    const std::string message = form_->MemoText();
    // Two digits for each byte of the password, one further byte and the text: 2 * (20 + 1 +
    // 5242880) is 10485802.
    QCOMPARE(message.size(), 2 * (password.size() + 1 + text.size()));
    QVERIFY(support::AllUpperCaseHexDigits(message));
    QCOMPARE(int(form_->State().Modified), 1);
    QVERIFY(form_->Edit2->text().isEmpty());
    QVERIFY(form_->State().Password.empty());

    // Saved, closed and opened again, as a message travels.
    form_->saveAnswers = {Path("message.txt")};
    form_->Saveas1->trigger();
    QVERIFY(RawRead(Path("message.txt")) == message);
    // The message has just been saved, so New has no changes to ask about; a question here would
    // be found by the check for unscripted boxes below.
    form_->New1->trigger();
    QVERIFY(form_->MemoText().empty());
    form_->OpenThroughMenu(Path("message.txt"));
    // Typed again, because Encrypt cleared it. The memo now ends in a CR LF that the reader added
    // to the message, and Decrypt has to cope with that.
    form_->TypePassword(password);
    form_->Decrypting1->trigger();

    CHECKED(ExpectNothingUnasked());
    QVERIFY(form_->errors.empty());
    QVERIFY(form_->confirms.empty());
    const std::string diff = Difference(form_->MemoText(), text);
    QVERIFY2(diff.empty(), diff.c_str());
    QCOMPARE(int(form_->State().Modified), 1);
}

void HostileTest::encryptOneByte_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("password");

    QTest::newRow("x, no password") << QStringLiteral("x") << QString();
    QTest::newRow("x, one-letter password") << QStringLiteral("x") << QStringLiteral("k");
    QTest::newRow("space, password") << QStringLiteral(" ") << QStringLiteral("pw");
    QTest::newRow("e acute, 20-letter password")
        << QString(QChar(0xE9)) << QStringLiteral("abcdefghijklmnopqrst");
    // Three bytes in UTF-8 but a single one in the code page; the test checks that length before
    // it encrypts.
    QTest::newRow("euro sign, password") << QString(QChar(0x20AC)) << QStringLiteral("pw");
}

void HostileTest::encryptOneByte() {
    QFETCH(QString, character);
    QFETCH(QString, password);
    // Typed as keys instead of read from a file, since the reader would add a CR LF and the text
    // would no longer be one byte.
    TypeKeys(form_->Memo1, character);
    const std::string text = form_->MemoText();
    QCOMPARE(text.size(), std::size_t(1));
    form_->TypePassword(textview::UnicodeToBytes(password));

    form_->Encrypt1->trigger();

    const std::string message = form_->MemoText();
    QVERIFY2(message.size() >= 4 && support::AllUpperCaseHexDigits(message),
             Printable(message).c_str());
    // The same sum as for a large message with a text of one byte: 4 digits without a password, 44
    // with one of 20 letters.
    QCOMPARE(message.size(), std::size_t(2 * (password.size() + 2)));
    QCOMPARE(int(form_->State().Modified), 1);

    form_->TypePassword(textview::UnicodeToBytes(password));
    form_->Decrypting1->trigger();
    CHECKED(ExpectNothingUnasked());
    QVERIFY(form_->errors.empty());
    QVERIFY(form_->confirms.empty());
    QCOMPARE(ToQt(form_->MemoText()), ToQt(text));
}

void HostileTest::encryptEmpty_data() {
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("password");

    QTest::newRow("never edited") << false << QString();
    QTest::newRow("never edited, password") << false << QStringLiteral("pw");
    QTest::newRow("edited back to nothing") << true << QString();
    QTest::newRow("edited back to nothing, password") << true << QStringLiteral("pw");
}

// Encrypting nothing has to change nothing: no box, no message, the mark as it was, and the
// password still in place, though Encrypt clears it when there is a text.
void HostileTest::encryptEmpty() {
    QFETCH(bool, modified);
    QFETCH(QString, password);
    if (modified) {
        // A letter typed and deleted leaves the memo empty but the mark set, so both values of the
        // mark are tried with the same empty text.
        QTest::keyClick(form_->Memo1, Qt::Key_X);
        QTest::keyClick(form_->Memo1, Qt::Key_Backspace);
    }
    QVERIFY(form_->MemoText().empty());
    QCOMPARE(int(form_->State().Modified), modified ? 1 : 0);
    form_->TypePassword(password.toStdString());

    form_->Encrypt1->trigger();

    CHECKED(ExpectNothingUnasked());
    QVERIFY(form_->errors.empty());
    QVERIFY(form_->confirms.empty());
    QVERIFY(form_->MemoText().empty());
    QCOMPARE(int(form_->State().Modified), modified ? 1 : 0);
    QCOMPARE(form_->Edit2->text(), password);
    QCOMPARE(ToQt(form_->State().Password), password.toUtf8());
}

void HostileTest::pastedPassword_data() {
    QTest::addColumn<QString>("clipboard");

    QTest::newRow("30 letters") << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    // Twenty good letters, then ten characters of which some are refused. They lie beyond the
    // limit, so the paste has to be cut before its characters are judged.
    QTest::newRow("refused characters behind the 20th")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRST@@@@\u4E2D\u6587more");
    QTest::newRow("30 letters of the code page")
        << QStringLiteral("\u00E9\u00E8\u00E0\u00E7\u00FC\u00F6\u00E4\u00DF\u00F1\u00F8"
                          "\u20AC\u0160\u0152\u017D\u0178\u00C6\u00D8\u00C5\u00DE\u00D0"
                          "\u00E6\u00E5\u00FE\u00F0\u00A3\u00A5\u00A9\u00AE\u00B5\u00BF");
}

void HostileTest::pastedPassword() {
    QFETCH(QString, clipboard);
    // Guards the rows themselves: each must be longer than the 20 characters the field keeps.
    QCOMPARE(clipboard.size(), 30);
    QApplication::clipboard()->setText(clipboard);
    form_->show();
    form_->activateWindow();
    // Keyboard focus needs an active window, and the window system may take a while to grant it,
    // so both are waited for.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->Edit2->setFocus();
    QTRY_VERIFY(form_->Edit2->hasFocus());

    // A real Ctrl+V, so that the text passes through the field's own handling of a paste.
    QTest::keyClick(form_->Edit2, Qt::Key_V, Qt::ControlModifier);

    const QString kept = clipboard.left(20);
    QCOMPARE(form_->Edit2->text(), kept);
    // Counts bytes, not characters. The accented letters would take two or more each in UTF-8, so
    // 20 shows that the state holds the password in the code page.
    QCOMPARE(form_->State().Password.size(), std::size_t(20));
    QCOMPARE(ToQt(form_->State().Password), ToQt(textview::UnicodeToBytes(kept)));
    QVERIFY(form_->MemoText().empty());
    QCOMPARE(int(form_->State().Modified), 0);
}

// The class is declared in this source file and not in a header, so its moc file has to be
// included here at the end.
QTEST_MAIN(HostileTest)
#include "hostile_test.moc"

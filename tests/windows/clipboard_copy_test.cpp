// Copy through the real window: the clipboard keeps what was copied however
// the text changes after, gives the exact bytes to the program itself and
// the same text as before to others (UTF-8 or characters, "\n" line ends),
// and refuses, with one line, a text whose UTF-8 the X clipboard could not
// announce.
#include "fixture.h"

#include "textmodel/block.h"
#include "textview/clipboardformats.h"
#include "textview/codepage.h"
#include "textview/textview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

using namespace windows_test;

class ClipboardCopyTest : public QObject {
    Q_OBJECT
private slots:
    void copyKeepsWhatWasCopied();
    void limitAtItsEdge();
    void tooLargeIsRefused();
};

namespace {

// Counting 4 GiB and laying out 1.4 GB take minutes under the sanitizers;
// the 16-at-a-time paths they rest on are checked there by codepage_test.
bool Sanitized() {
#ifdef TAVRINEL_SANITIZED_BUILD
    return true;
#else
    return false;
#endif
}

QByteArray Qt8(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Every byte but NUL, line ends of each kind among them, a few MB: the
// text other programs get, one byte at a time.
std::string MixedBytes(std::size_t size) {
    std::string bytes;
    std::uint32_t seed = 29;
    while (bytes.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        const unsigned pick = seed >> 24;
        if (pick < 150)
            bytes += static_cast<char>('a' + pick % 26); // runs of plain text
        else if (pick < 160)
            bytes += "\r\n";
        else if (pick < 163)
            bytes += '\r';
        else if (pick < 166)
            bytes += '\n';
        else
            bytes += static_cast<char>(1 + (seed >> 8) % 255);
    }
    return bytes;
}

QString ForeignOneByOne(const std::string& bytes) {
    QString text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += QChar(textview::ByteToUnicode(static_cast<unsigned char>(bytes[i])));
    }
    return text;
}

} // namespace

void ClipboardCopyTest::copyKeepsWhatWasCopied() {
    Windows w;
    const std::string bytes = MixedBytes(3u << 20);
    w.form.SetMemoText(bytes);
    w.form.CopyAll1->trigger();
    w.form.Copy1->trigger();
    // The text changes after the copy: typed over, then replaced whole.
    w.TypeText(QStringLiteral("typed"));
    w.form.SetMemoText("replaced");
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->formats(), QStringList({QStringLiteral("text/plain"),
                                           QString::fromLatin1(textview::BytesMimeType)}));
    const QString foreign = ForeignOneByOne(bytes);
    QCOMPARE(mime->data(QString::fromLatin1(textview::BytesMimeType)), Qt8(bytes));
    QCOMPARE(mime->data(QStringLiteral("text/plain")), foreign.toUtf8());
    QCOMPARE(QGuiApplication::clipboard()->text(), foreign);
    // A paste within the program takes the exact bytes back.
    w.form.CopyAll1->trigger();
    w.form.Paste1->trigger();
    QCOMPARE(Qt8(w.form.MemoText()), Qt8(bytes));
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
}

// The bound is the UTF-8's length, counted over the pieces: views of one
// block stand for a text of 4 GiB without holding it.
namespace {
bool Fits(const std::vector<std::string_view>& pieces) {
    return textview::ForeignUtf8Size(textmodel::Pieces(pieces.data(), pieces.size())) <=
           textview::ClipboardLimit;
}
} // namespace

void ClipboardCopyTest::limitAtItsEdge() {
    if (Sanitized())
        QSKIP("too slow under the sanitizers");
    constexpr std::size_t Piece = 64u << 20;
    const std::string euros(Piece, '\x80'); // three bytes each for others
    const std::string plain(Piece, 'a');
    const std::size_t pieces = textview::ClipboardLimit / (3 * Piece);
    const std::size_t rest = textview::ClipboardLimit - pieces * 3 * Piece;
    QVERIFY(rest < Piece);
    std::vector<std::string_view> text(pieces, euros);
    text.push_back(std::string_view(plain).substr(0, rest));
    QVERIFY(Fits(text));
    text.back() = std::string_view(plain).substr(0, rest + 1);
    QVERIFY(!Fits(text));
    // A line break split between two pieces is one "\n".
    std::string endsInCr(rest, 'a');
    endsInCr.back() = '\r';
    text.back() = endsInCr;
    text.push_back("\n");
    QVERIFY(Fits(text));
    text.back() = "\r";
    QVERIFY(!Fits(text));
}

// 1.44 GB of euro signs: 4.32 GB of UTF-8 for others. Edit > Copy, Edit >
// Cut and Ctrl+C each say so in one line and change nothing: the clipboard
// keeps what it had, the text stays whole.
void ClipboardCopyTest::tooLargeIsRefused() {
    if (Sanitized())
        QSKIP("too slow under the sanitizers");
    constexpr std::size_t Size = 1'440'000'000;
    Windows w;
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    {
        textmodel::Block block = textmodel::MakeBlock(Size);
        std::memset(block.data.get(), '\x80', Size);
        block.size = Size;
        w.form.Memo1->AdoptBytes(std::move(block), false);
    }
    w.form.CopyAll1->trigger();
    qsizetype boxes = 0;
    const auto refusedOnce = [&](const char* what) {
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
        QVERIFY2(w.modals.Seen().size() == ++boxes, what);
        const SeenModal& box = w.modals.Seen().back();
        const QString problem = ErrorBoxProblem(box);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(box.text, QStringLiteral("Text too large for the clipboard."));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
        QVERIFY2(w.form.Memo1->Size() == Size, what);
    };
    w.modals.Click(QMessageBox::Ok);
    w.form.Copy1->trigger();
    refusedOnce("Edit > Copy");
    w.modals.Click(QMessageBox::Ok);
    w.form.Cut1->trigger();
    refusedOnce("Edit > Cut");
    w.modals.Click(QMessageBox::Ok);
    QTest::keyClick(w.form.Memo1, Qt::Key_C, Qt::ControlModifier);
    refusedOnce("Ctrl+C");
}

QTEST_MAIN(ClipboardCopyTest)
#include "clipboard_copy_test.moc"

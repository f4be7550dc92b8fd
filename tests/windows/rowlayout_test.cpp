// The rows the text view breaks the text into, without a widget: a layout
// that lived through edits against one made afresh. The text model's own
// tests are in tests/textmodel.
#include "textmodel/textbuffer.h"
#include "textview/rowlayout.h"

#include <QTest>

#include <iterator>
#include <random>
#include <string>
#include <vector>

using textmodel::TextBuffer;
using textview::Row;
using textview::RowLayout;

class RowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void cachedRowsMatchFreshOnes();
    void rowsOfALongLine();
    void longLineRowsAfterEdits_data();
    void longLineRowsAfterEdits();
};

namespace {

textview::ByteAdvances TestAdvances() {
    textview::ByteAdvances advances;
    for (int b = 0; b < 256; ++b)
        advances.width[static_cast<std::size_t>(b)] = (5 + b % 7) * 64;
    advances.tabStop = 40 * 64;
    return advances;
}

bool SameRow(const Row& a, const Row& b) {
    return a.line == b.line && a.start == b.start && a.end == b.end && a.lastOfLine == b.lastOfLine;
}

} // namespace

// Edits forget just the rows they may change: what a layout that lived
// through them gives is what one made afresh gives.
void RowLayoutTest::cachedRowsMatchFreshOnes() {
    std::mt19937 random(7);
    const char alphabet[] = {'w', 'o', 'r', 'd', ' ', ' ', '\r', '\n', '\t', '7'};
    TextBuffer buffer;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += alphabet[random() % sizeof alphabet];
    buffer.Assign(text);
    RowLayout kept(buffer);
    kept.SetMetrics(TestAdvances(), 120 * 64);
    for (int step = 0; step < 1000; ++step) {
        // Ask for rows everywhere, so there is much to keep or forget.
        for (int k = 0; k < 8; ++k)
            kept.RowAt(random() % (buffer.Size() + 1));
        const std::size_t offset = random() % (buffer.Size() + 1);
        const std::size_t removed =
            random() % 3 == 0 ? std::min<std::size_t>(random() % 40, buffer.Size() - offset) : 0;
        std::string inserted(random() % 12, ' ');
        for (char& c : inserted)
            c = alphabet[random() % sizeof alphabet];
        // The layout hears of the edit from the buffer itself.
        buffer.Replace(offset, removed, inserted);

        RowLayout fresh(buffer);
        fresh.SetMetrics(TestAdvances(), 120 * 64);
        for (int k = 0; k < 12; ++k) {
            const std::size_t at = random() % (buffer.Size() + 1);
            const Row a = kept.RowAt(at);
            const Row b = fresh.RowAt(at);
            QVERIFY2(SameRow(a, b),
                     qPrintable(QStringLiteral("step %1, offset %2: row [%3, %4) of line %5, "
                                               "afresh [%6, %7) of line %8")
                                    .arg(step)
                                    .arg(at)
                                    .arg(a.start)
                                    .arg(a.end)
                                    .arg(a.line)
                                    .arg(b.start)
                                    .arg(b.end)
                                    .arg(b.line)));
        }
    }
}

// A line of many chunks: walking its rows from either end visits the same
// rows, each fits, and none is empty.
void RowLayoutTest::rowsOfALongLine() {
    TextBuffer buffer;
    buffer.Assign(std::string(3 * RowLayout::ChunkBytes + 123, '9') + "\r\nend");
    RowLayout layout(buffer);
    layout.SetMetrics(TestAdvances(), 300 * 64);
    std::vector<std::size_t> forward;
    Row row = layout.RowAt(0);
    do {
        forward.push_back(row.start);
        QVERIFY(row.end > row.start || row.lastOfLine);
        QVERIFY(layout.XOf(row, row.end) <= 300 * 64);
    } while (layout.Next(row));
    std::vector<std::size_t> backward;
    row = layout.RowAt(buffer.Size());
    do {
        backward.insert(backward.begin(), row.start);
    } while (layout.Previous(row));
    QCOMPARE(forward, backward);
    QCOMPARE(forward.back(), buffer.Size() - 3);
    // Whatever offset is asked about, its row is one of these.
    for (std::size_t at : {std::size_t(0), RowLayout::ChunkBytes, RowLayout::ChunkBytes + 1,
                           3 * RowLayout::ChunkBytes + 123, buffer.Size()})
        QVERIFY(std::binary_search(forward.begin(), forward.end(), layout.RowAt(at).start));
}

void RowLayoutTest::longLineRowsAfterEdits_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QByteArray>("inserted");
    constexpr int Chunk = static_cast<int>(RowLayout::ChunkBytes);
    QTest::newRow("typed in the first chunk") << 10 << 0 << QByteArray("x");
    QTest::newRow("typed in a middle chunk") << Chunk + 5000 << 0 << QByteArray("wide words ");
    QTest::newRow("deleted in the last chunk") << 3 * Chunk + 100 << 7 << QByteArray();
    QTest::newRow("typed at a seam") << Chunk << 0 << QByteArray("W");
    QTest::newRow("deleted across a seam") << 2 * Chunk - 3 << 6 << QByteArray();
    QTest::newRow("a line break in the middle") << Chunk + 77 << 0 << QByteArray("\r\n");
}

// A line of several chunks, its rows asked for everywhere, then edited: each
// row after it is the row a layout made afresh gives, kerning and all. A
// chunk after the edit whose bytes moved must not keep its old rows.
void RowLayoutTest::longLineRowsAfterEdits() {
    QFETCH(int, offset);
    QFETCH(int, removed);
    QFETCH(QByteArray, inserted);
    std::mt19937 random(3);
    const char* words[] = {"AV", "To", "Wa", "yo", "LT", "wide", "a", "mmmm", "ij"};
    std::string line;
    while (line.size() < 3 * RowLayout::ChunkBytes + 900) {
        line += words[random() % std::size(words)];
        line += ' ';
    }
    TextBuffer buffer;
    buffer.Assign("before\r\n" + line + "\r\nafter");
    textview::ByteAdvances advances = TestAdvances();
    advances.kerning = [](unsigned char a, unsigned char b) {
        return static_cast<std::int32_t>((a * 7 + b) % 5) * 16 - 32;
    };
    RowLayout kept(buffer);
    kept.SetMetrics(advances, 150 * 64);
    for (std::size_t at = 0; at < buffer.Size(); at += 997)
        kept.RowAt(at);
    buffer.Replace(
        static_cast<std::size_t>(offset) + 8, static_cast<std::size_t>(removed),
        std::string_view(inserted.constData(), static_cast<std::size_t>(inserted.size())));
    RowLayout fresh(buffer);
    fresh.SetMetrics(advances, 150 * 64);
    Row a = kept.RowAt(0);
    Row b = fresh.RowAt(0);
    int rows = 0;
    for (;; ++rows) {
        QVERIFY2(SameRow(a, b), qPrintable(QStringLiteral("row %1: [%2, %3), afresh [%4, %5)")
                                               .arg(rows)
                                               .arg(a.start)
                                               .arg(a.end)
                                               .arg(b.start)
                                               .arg(b.end)));
        const bool more = kept.Next(a);
        QCOMPARE(fresh.Next(b), more);
        if (!more)
            break;
    }
    QVERIFY(rows > 1000);
}

QTEST_APPLESS_MAIN(RowLayoutTest)
#include "rowlayout_test.moc"

// The text area's model without a widget: the byte buffer with its line
// index, and the rows it is broken into, each checked against a plain
// std::string and a layout made afresh.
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

// Sets fast answers beside slow ones. TextBuffer is compared with a std::string that holds the
// text expected after the edits, and a RowLayout whose rows were asked for before an edit is
// compared with one made after it. A layout is built on a buffer, gets its widths from SetMetrics
// before rows are asked for, and hears of edits from the buffer, so a test changes the buffer
// only. The random numbers have fixed seeds, so a failure comes back at the same step.
class TextModelTest : public QObject {
    Q_OBJECT
private slots:
    void edits_data();
    void edits();
    void randomEditsKeepTheIndex();
    void cachedRowsMatchFreshOnes();
    void rowsOfALongLine();
    void longLineRowsAfterEdits_data();
    void longLineRowsAfterEdits();
};

namespace {

// Line starts as the line rules give them: after every CR LF.
std::vector<std::size_t> LineStarts(const std::string& text) {
    // An empty text still has one line, starting at 0. A text of a, CR, LF, b gives 0 and 3.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n')
            starts.push_back(i + 2);
    return starts;
}

// Checks in steps that build on each other: the bytes, the number of lines, where each line starts
// and ends, then the line of each offset. The first difference is returned; an empty string means
// there is none.
QString IndexProblem(const TextBuffer& buffer, const std::string& expected) {
    const std::string got = buffer.Copy(0, buffer.Size());
    if (got != expected)
        return QStringLiteral("text \"%1\", expected \"%2\"")
            .arg(QString::fromLatin1(got.c_str()), QString::fromLatin1(expected.c_str()));
    const std::vector<std::size_t> starts = LineStarts(expected);
    if (buffer.LineCount() != starts.size())
        return QStringLiteral("%1 lines, expected %2").arg(buffer.LineCount()).arg(starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line) {
        // LineEnd leaves out the CR LF, hence the 2; the last line has none and ends with the
        // text. For a, CR, LF, b the lines are [0, 1) and [3, 4).
        const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : expected.size();
        if (buffer.LineStart(line) != starts[line] || buffer.LineEnd(line) != end)
            return QStringLiteral("line %1 is [%2, %3), expected [%4, %5)")
                .arg(line)
                .arg(buffer.LineStart(line))
                .arg(buffer.LineEnd(line))
                .arg(starts[line])
                .arg(end);
    }
    for (std::size_t offset = 0; offset <= expected.size(); ++offset) {
        std::size_t line = 0;
        while (line + 1 < starts.size() && starts[line + 1] <= offset)
            ++line;
        if (buffer.LineOf(offset) != line)
            return QStringLiteral("offset %1 in line %2, expected %3")
                .arg(offset)
                .arg(buffer.LineOf(offset))
                .arg(line);
    }
    return {};
}

textview::ByteAdvances TestAdvances() {
    textview::ByteAdvances advances;
    // Widths run from 5 * 64 to 11 * 64 by byte: '9' is 57, 57 % 7 is 1, so it is 6 * 64 wide.
    // With uneven widths a row laid out from the wrong bytes is likely to end elsewhere.
    for (int b = 0; b < 256; ++b)
        advances.width[static_cast<std::size_t>(b)] = (5 + b % 7) * 64;
    advances.tabStop = 40 * 64;
    return advances;
}

// Replacing two letters further up with CR LF changes a row's line number but not its offsets, so
// the line is compared too.
bool SameRow(const Row& a, const Row& b) {
    return a.line == b.line && a.start == b.start && a.end == b.end && a.lastOfLine == b.lastOfLine;
}

} // namespace

void TextModelTest::edits_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QByteArray>("inserted");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("insert into empty")
        << QByteArray() << 0 << 0 << QByteArray("a\r\nb") << QByteArray("a\r\nb");
    // In this row and the next two the edit inserts no whole CR LF; the break forms from bytes on
    // both sides of an edge of the edit, so the index must look beyond the edited range.
    QTest::newRow("LF after a lone CR makes a break")
        << QByteArray("a\rb") << 2 << 0 << QByteArray("\n") << QByteArray("a\r\nb");
    QTest::newRow("CR before a lone LF makes a break")
        << QByteArray("a\nb") << 1 << 0 << QByteArray("\r") << QByteArray("a\r\nb");
    QTest::newRow("removing between CR and LF joins them")
        << QByteArray("a\rx\nb") << 2 << 1 << QByteArray() << QByteArray("a\r\nb");
    QTest::newRow("splitting a break leaves two lone ends")
        << QByteArray("a\r\nb") << 2 << 0 << QByteArray("x") << QByteArray("a\rx\nb");
    QTest::newRow("removing a break joins the lines")
        << QByteArray("ab\r\ncd\r\nef") << 2 << 2 << QByteArray() << QByteArray("abcd\r\nef");
    QTest::newRow("replacing across lines")
        << QByteArray("ab\r\ncd\r\nef") << 1 << 7 << QByteArray("X\r\n\r\nY")
        << QByteArray("aX\r\n\r\nYef");
    QTest::newRow("CR CR LF is a lone CR and a break")
        << QByteArray("A") << 1 << 0 << QByteArray("\r\r\nB") << QByteArray("A\r\r\nB");
    // The explicit length 3 keeps the NUL and the y in the array; a plain literal would end at the
    // NUL and never show them to Replace.
    QTest::newRow("a NUL ends what is inserted")
        << QByteArray("ab") << 1 << 0 << QByteArray("x\0y", 3) << QByteArray("axb");
    QTest::newRow("removing to the end")
        << QByteArray("ab\r\n") << 1 << 3 << QByteArray() << QByteArray("a");
}

void TextModelTest::edits() {
    QFETCH(QByteArray, before);
    QFETCH(int, offset);
    QFETCH(int, removed);
    QFETCH(QByteArray, inserted);
    QFETCH(QByteArray, after);
    TextBuffer buffer;
    buffer.Assign(before.toStdString());
    buffer.Replace(
        static_cast<std::size_t>(offset), static_cast<std::size_t>(removed),
        std::string_view(inserted.constData(), static_cast<std::size_t>(inserted.size())));
    const QString problem = IndexProblem(buffer, after.toStdString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TextModelTest::randomEditsKeepTheIndex() {
    std::mt19937 random(20261222);
    const char alphabet[] = {'a', 'b', '\r', '\n', ' '};
    TextBuffer buffer;
    std::string expected;
    buffer.Assign(expected);
    for (int step = 0; step < 3000; ++step) {
        const std::size_t offset = random() % (expected.size() + 1);
        // In about one step of four up to 8 bytes go. The + 1 keeps the divisor above zero at the
        // end of the text, and % 9 only lowers the number, so the edit stays inside the text: with
        // 20 bytes left, 17 becomes 8.
        const std::size_t removed =
            random() % 4 == 0 ? random() % (expected.size() - offset + 1) % 9 : 0;
        std::string inserted(random() % 6, 'a');
        for (char& c : inserted)
            c = alphabet[random() % sizeof alphabet];
        buffer.Replace(offset, removed, inserted);
        expected.replace(offset, removed, inserted);
        // The full check walks the line list for each offset, so a long text is checked every 50th
        // step, one under 40 bytes at each step.
        if (step % 50 == 0 || expected.size() < 40) {
            const QString problem = IndexProblem(buffer, expected);
            QVERIFY2(problem.isEmpty(),
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(problem)));
        }
    }
    // The last step is 2999 and no multiple of 50, so the end state is checked here.
    const QString problem = IndexProblem(buffer, expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Edits forget just the rows they may change: what a layout that lived
// through them gives is what one made afresh gives.
void TextModelTest::cachedRowsMatchFreshOnes() {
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
void TextModelTest::rowsOfALongLine() {
    TextBuffer buffer;
    // There is no blank in the long line, so its rows have to break inside the run of nines. At 6
    // * 64 each, 50 of them fill the width of 300 * 64.
    buffer.Assign(std::string(3 * RowLayout::ChunkBytes + 123, '9') + "\r\nend");
    RowLayout layout(buffer);
    layout.SetMetrics(TestAdvances(), 300 * 64);
    std::vector<std::size_t> forward;
    Row row = layout.RowAt(0);
    do {
        forward.push_back(row.start);
        // Only the last row of a line may hold no bytes; an empty row elsewhere could keep the
        // walk from moving on.
        QVERIFY(row.end > row.start || row.lastOfLine);
        QVERIFY(layout.XOf(row, row.end) <= 300 * 64);
    } while (layout.Next(row));
    std::vector<std::size_t> backward;
    // The end of the text lies in the last row. Next and Previous change the row in place and
    // return false when there is no further one.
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

void TextModelTest::longLineRowsAfterEdits_data() {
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
void TextModelTest::longLineRowsAfterEdits() {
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
    // Runs from -32 to 32 in steps of 16 and depends on the order of the pair: A before V is (65 *
    // 7 + 86) % 5 = 1, so -16; V before A gives 2, so 0.
    advances.kerning = [](unsigned char a, unsigned char b) {
        return static_cast<std::int32_t>((a * 7 + b) % 5) * 16 - 32;
    };
    RowLayout kept(buffer);
    kept.SetMetrics(advances, 150 * 64);
    // Fills the layout with rows from all over the text, so that stale ones would be there to show
    // up.
    for (std::size_t at = 0; at < buffer.Size(); at += 997)
        kept.RowAt(at);
    // The 8 is the length of "before" with its CR LF: the offsets of the data rows count from the
    // start of the long line.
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
    // Guards against a pass over a handful of rows. rows counts the steps taken, one fewer than
    // the rows compared.
    QVERIFY(rows > 1000);
}

QTEST_APPLESS_MAIN(TextModelTest)
#include "textmodel_test.moc"

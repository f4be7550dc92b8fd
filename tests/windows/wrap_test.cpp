// How the text area breaks lines into rows: words wrap, a run wider than the
// view wraps anywhere, every row fits the view, and a message of millions of
// digits behaves like any other text.
#include "fixture.h"

#include "textview/codepage.h"
#include "textview/textview.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <utility>
#include <vector>

using namespace windows_test;

class WrapTest : public QObject {
    Q_OBJECT
private slots:
    void rowsOfText_data();
    void rowsOfText();
    void rowsFollowTheWidth();
    void hugeMessage();
    void rowsAfterEdits();
    void encryptAndUndo();
};

namespace {

using Rows = std::vector<std::pair<std::size_t, std::size_t>>;

// Every row of the text, first to last, as the view reports them.
Rows AllRows(const textview::TextView* view) {
    const std::string bytes = view->Bytes();
    Rows rows;
    std::size_t at = 0;
    for (;;) {
        const auto row = view->RowAround(at);
        rows.push_back(row);
        if (row.second >= bytes.size())
            break;
        const bool lineBreak = bytes[row.second] == '\r' && row.second + 1 < bytes.size() &&
                               bytes[row.second + 1] == '\n';
        at = lineBreak ? row.second + 2 : row.second;
        if (!lineBreak && row.second == row.first)
            break; // a row that holds nothing and is not the line's end
    }
    return rows;
}

// The width a row's characters take, trailing blanks left out (they may
// hang past the edge).
qreal RowWidth(const textview::TextView* view, std::string_view row) {
    while (!row.empty() && row.back() == ' ')
        row.remove_suffix(1);
    const QFontMetricsF metrics(view->font());
    qreal width = 0;
    for (unsigned char c : row)
        width += metrics.horizontalAdvance(QChar(textview::ByteToUnicode(c)));
    return width;
}

// Empty when the rows cover the text without a gap, each fitting the view,
// and every row but a line's last ending after a blank or a hyphen where
// `words` says the text has places to break.
QString RowsProblem(const textview::TextView* view, bool words) {
    const std::string bytes = view->Bytes();
    const Rows rows = AllRows(view);
    const qreal room = view->viewport()->width() - 8 + 1;
    std::size_t expected = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [start, end] = rows[i];
        if (start != expected)
            return QStringLiteral("row %1 starts at %2, not %3").arg(i).arg(start).arg(expected);
        const std::string_view row(bytes.data() + start, end - start);
        if (RowWidth(view, row) > room)
            return QStringLiteral("row %1 is %2 pixels wide, the view %3")
                .arg(i)
                .arg(RowWidth(view, row))
                .arg(room);
        const bool lineBreak =
            end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
        if (words && !lineBreak && end < bytes.size() && bytes[end - 1] != ' ' &&
            bytes[end - 1] != '-')
            return QStringLiteral("row %1 splits a word: \"%2\"")
                .arg(i)
                .arg(QString::fromLatin1(row.data(), static_cast<qsizetype>(row.size())));
        expected = lineBreak ? end + 2 : end;
    }
    if (expected != bytes.size())
        return QStringLiteral("the rows end at %1 of %2").arg(expected).arg(bytes.size());
    return {};
}

} // namespace

void WrapTest::rowsOfText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("words");
    QTest::addColumn<int>("fewestRows");
    QTest::newRow("prose") << QByteArray("lorem ipsum dolor sit amet ").repeated(200) << true << 40;
    QTest::newRow("lines of prose")
        << QByteArray("the quick brown fox jumps over the lazy dog again\r\n").repeated(50) << true
        << 50;
    QTest::newRow("a run wider than the view") << QByteArray(5000, '7') << false << 50;
    // Nothing but letters at either end, where 16 bytes are looked at
    // together: the hyphens' places between are found.
    QTest::newRow("long words joined by hyphens")
        << QByteArray(40, 'w') + (QByteArray("-") + QByteArray(40, 'w')).repeated(99) << true << 20;
    QTest::newRow("words around a long run")
        << QByteArray("short words ") + QByteArray(3000, 'u') + QByteArray(" and more") << false
        << 30;
    QTest::newRow("tabs") << QByteArray("1234567\t").repeated(300) << false << 10;
    QTest::newRow("lone LF and CR stay in their row") << QByteArray("ab\ncd\ref") << false << 1;
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n\r\nx") << false << 4;
}

void WrapTest::rowsOfText() {
    QFETCH(QByteArray, text);
    QFETCH(bool, words);
    QFETCH(int, fewestRows);
    Windows w;
    w.form.SetMemoText(FromQt(text));
    QCOMPARE(w.form.MemoText(), FromQt(text));
    const QString problem = RowsProblem(w.form.Memo1, words);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(AllRows(w.form.Memo1).size() >= static_cast<std::size_t>(fewestRows));
}

void WrapTest::rowsFollowTheWidth() {
    Windows w;
    const std::string text = std::string(600, 'a') + " " + std::string(40, 'b');
    w.form.SetMemoText(text);
    const std::size_t wide = AllRows(w.form.Memo1).size();
    w.form.resize(w.form.width() * 2, w.form.height());
    QTest::qWait(0);
    const std::size_t wider = AllRows(w.form.Memo1).size();
    QVERIFY2(wider < wide,
             qPrintable(QStringLiteral("%1 rows, then %2 wider").arg(wide).arg(wider)));
    const QString problem = RowsProblem(w.form.Memo1, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void WrapTest::hugeMessage() {
    Windows w;
    const std::string digits(2'000'000, '5');
    w.form.SetMemoText(digits);
    QVERIFY(w.form.Memo1->verticalScrollBar()->maximum() > 0);
    QTest::keyClick(w.form.Memo1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w.form.Memo1->Caret(), digits.size());
    // The caret's row is on screen, and the rows near it are whole.
    QVERIFY(w.form.Memo1->viewport()->rect().contains(w.form.Memo1->CaretRect()));
    const auto last = w.form.Memo1->RowAround(digits.size());
    QCOMPARE(last.second, digits.size());
    QCOMPARE(w.form.Memo1->RowAround(last.first - 1).second, last.first);
    QTest::keyClick(w.form.Memo1, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(w.form.Memo1->Caret(), std::size_t(0));
    QCOMPARE(w.form.Memo1->verticalScrollBar()->value(), 0);
    QCOMPARE(w.form.MemoText(), digits);
}

void WrapTest::rowsAfterEdits() {
    Windows w;
    w.form.SetMemoText("one two three four five six seven eight nine ten eleven twelve thirteen");
    w.form.Memo1->MoveCaret(textview::Motion::Start);
    w.TypeText(QStringLiteral("zero "));
    w.form.Memo1->MoveCaret(textview::Motion::End);
    w.TypeText(QStringLiteral(" fourteen\nfifteen"));
    QTest::keyClick(w.form.Memo1, Qt::Key_Up);
    QTest::keyClick(w.form.Memo1, Qt::Key_Backspace);
    const QString problem = RowsProblem(w.form.Memo1, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void WrapTest::encryptAndUndo() {
    Windows w;
    const std::string text = QByteArray("a few words ").repeated(60).toStdString();
    w.form.SetMemoText(text);
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Encrypt1->trigger();
    QVERIFY(RowsProblem(w.form.Memo1, false).isEmpty());
    w.form.Memo1->undo();
    QCOMPARE(w.form.MemoText(), text);
    QVERIFY(RowsProblem(w.form.Memo1, true).isEmpty());
    w.form.Memo1->redo();
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Decrypting1->trigger();
    QCOMPARE(w.form.MemoText(), text);
    QVERIFY(RowsProblem(w.form.Memo1, true).isEmpty());
}

QTEST_MAIN(WrapTest)
#include "wrap_test.moc"

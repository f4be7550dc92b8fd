// Drops on the text area: one file from a file manager opens as File > Open
// would, the save question first; several files or a link are refused with a
// word where they were dropped, the text left alone; text stays text.
#include "fixture.h"

#include "textview/textview.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <unistd.h>

using namespace windows_test;

namespace {

// What the drag's source learns of the drop.
struct Answer {
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A drag from elsewhere entering the text, moving over it and dropped, with
// the actions a file manager offers, a move proposed.
Answer Drop(Windows& w, QMimeData& data) {
    QWidget* viewport = w.form.Memo1->viewport();
    const QPoint at(2, 2);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    Answer answer;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    answer.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    answer.dropAccepted = drop.isAccepted();
    answer.action = drop.dropAction();
    return answer;
}

// As file managers offer files: the list, and the URLs as text besides.
void SetUrls(QMimeData& data, const QList<QUrl>& urls) {
    data.setUrls(urls);
    QStringList lines;
    for (const QUrl& url : urls)
        lines << url.toString();
    data.setText(lines.join(u'\n'));
}

} // namespace

class DropTest : public QObject {
    Q_OBJECT
private slots:
    void oneFileOpens();
    void oneFileAsksFirst_data();
    void oneFileAsksFirst();
    void othersAreRefused_data();
    void othersAreRefused();
    void textStaysText();
};

void DropTest::oneFileOpens() {
    QTemporaryDir dir;
    // A name of Latin-1 bytes, as the system has it, percent-encoded in the
    // URL: the very bytes are opened.
    const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xE9 1.txt";
    RawWrite(FromQt(name), "dropped\r\nfile");
    Windows w;
    w.form.SetMemoText("before");
    QMimeData data;
    QUrl url(QStringLiteral("file://") + QString::fromLatin1(name.toPercentEncoding("/")));
    SetUrls(data, {url});

    const Answer answer = Drop(w, data);
    QVERIFY(answer.enterAccepted);
    QVERIFY(answer.dropAccepted);
    // A copy, so the file manager never takes the file away.
    QCOMPARE(answer.action, Qt::CopyAction);
    QTRY_COMPARE(w.form.MemoText(), std::string("dropped\r\nfile\r\n"));
    QCOMPARE(w.form.State().CurrentFileName, FromQt(name));
    QVERIFY(!w.Modified());
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(w.modals.Seen().isEmpty());
    ::unlink(name.constData()); // QTemporaryDir removes only names it can decode
}

void DropTest::oneFileAsksFirst_data() {
    QTest::addColumn<QMessageBox::StandardButton>("button");
    QTest::addColumn<bool>("opened");
    QTest::newRow("No: opened, the typing dropped") << QMessageBox::No << true;
    QTest::newRow("Cancel: nothing changes") << QMessageBox::Cancel << false;
}

void DropTest::oneFileAsksFirst() {
    QFETCH(QMessageBox::StandardButton, button);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    RawWrite(path, "file");
    Windows w;
    w.TypeText(QStringLiteral("typed"));
    QMimeData data;
    SetUrls(data, {QUrl::fromLocalFile(path)});
    w.modals.Click(button);
    QVERIFY(Drop(w, data).dropAccepted);
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(w.modals.Seen().size(), 1);
    const QString problem = SaveQuestionProblem(w.modals.Seen().at(0));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(w.form.MemoText(), opened ? std::string("file\r\n") : std::string("typed"));
    QCOMPARE(w.form.State().CurrentFileName, opened ? FromQt(path.toLocal8Bit()) : std::string());
}

void DropTest::othersAreRefused_data() {
    QTest::addColumn<QStringList>("urls"); // relative names are files in the test's folder
    QTest::addColumn<QString>("note");
    QTest::newRow("two files") << QStringList{"a.txt", "b.txt"}
                               << QStringLiteral("Drop one file at a time.");
    QTest::newRow("a link") << QStringList{"https://example.org/a.txt"}
                            << QStringLiteral("Only a file on this computer can be opened.");
    QTest::newRow("a file of another computer")
        << QStringList{"file://elsewhere.example/tmp/a.txt"}
        << QStringLiteral("Only a file on this computer can be opened.");
    QTest::newRow("a file in a remote folder")
        << QStringList{"sftp://host.example/home/a.txt"}
        << QStringLiteral("Only a file on this computer can be opened.");
}

void DropTest::othersAreRefused() {
    QFETCH(QStringList, urls);
    QFETCH(QString, note);
    QTemporaryDir dir;
    Windows w;
    w.TypeText(QStringLiteral("kept"));
    QList<QUrl> list;
    for (const QString& u : urls) {
        if (u.contains(u':')) {
            list << QUrl(u);
        } else {
            RawWrite(dir.filePath(u), "not opened");
            list << QUrl::fromLocalFile(dir.filePath(u));
        }
    }
    QMimeData data;
    SetUrls(data, list);

    const Answer answer = Drop(w, data);
    QVERIFY(!answer.dropAccepted);
    QCOMPARE(answer.action, Qt::IgnoreAction);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), note);
    QTest::qWait(50); // nothing opens later either
    QCOMPARE(w.form.MemoText(), std::string("kept"));
    QVERIFY(w.Modified());
    QCOMPARE(w.form.State().CurrentFileName, std::string());
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(w.modals.Seen().isEmpty());
    QToolTip::hideText();
}

// Text from another program, even text that reads as a file's URL, goes in
// where it was dropped, a copy too.
void DropTest::textStaysText() {
    Windows w;
    w.form.SetMemoText("ab");
    QMimeData data;
    data.setText(QStringLiteral("file:///etc/hostname"));
    const Answer answer = Drop(w, data);
    QVERIFY(answer.dropAccepted);
    QCOMPARE(w.form.MemoText(), std::string("file:///etc/hostnameab"));
    QVERIFY(w.Modified());
    QCOMPARE(w.form.State().CurrentFileName, std::string());
}

QTEST_MAIN(DropTest)
#include "drop_test.moc"

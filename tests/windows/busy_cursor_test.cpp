// The wait cursor while a command works: on while it changes the text, off
// while one of its boxes or dialogs waits for the user, and gone once it ends,
// also when it fails.
#include "fixture.h"

#include "textview/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace windows_test;

namespace {

QString CursorNow() {
    const QCursor* cursor = QApplication::overrideCursor();
    if (!cursor)
        return QStringLiteral("usual");
    return cursor->shape() == Qt::WaitCursor ? QStringLiteral("wait")
                                             : QStringLiteral("shape %1").arg(cursor->shape());
}

// What the cursor was each time the text changed and each time a box or
// dialog came up, as "text wait, QFileDialog usual, ...".
class CursorTrace : public QObject {
public:
    explicit CursorTrace(TForm1& form) {
        connect(form.Memo1, &textview::TextView::TextChanged, this,
                [this] { See(QStringLiteral("text ") + CursorNow()); });
        qApp->installEventFilter(this);
    }
    QString Take() {
        const QString trace = seen_.join(QStringLiteral(", "));
        seen_.clear();
        return trace;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
                See(QString::fromLatin1(dialog->metaObject()->className()) + u' ' + CursorNow());
        return false;
    }

private:
    // Many changes in a row count once.
    void See(const QString& what) {
        if (seen_.isEmpty() || seen_.constLast() != what)
            seen_ << what;
    }
    QStringList seen_;
};

} // namespace

class BusyCursorTest : public QObject {
    Q_OBJECT
private slots:
    void textCommands();
    void openAndSave();
    void failingCommands();
};

void BusyCursorTest::textCommands() {
    Windows w;
    CursorTrace trace(w.form);
    w.TypeText(QStringLiteral("abc"));
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    trace.Take();

    w.form.Encrypt1->trigger();
    QCOMPARE(trace.Take(), QStringLiteral("text wait"));
    QCOMPARE(CursorNow(), QStringLiteral("usual"));

    // A wrong password: only the box, and the box with the usual cursor.
    TypeKeys(w.form.Edit2, QStringLiteral("no"));
    w.modals.Click(QMessageBox::Ok);
    w.form.Decrypting1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(trace.Take(), QStringLiteral("QMessageBox usual"));
    QCOMPARE(CursorNow(), QStringLiteral("usual"));

    w.form.Edit2->clear();
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Decrypting1->trigger();
    QCOMPARE(trace.Take(), QStringLiteral("text wait"));
    QCOMPARE(w.form.MemoText(), std::string("abc"));

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    w.form.Paste1->trigger();
    QCOMPARE(trace.Take(), QStringLiteral("text wait"));
    QCOMPARE(CursorNow(), QStringLiteral("usual"));
}

// Each dialog and the question wait with the usual cursor; the work between
// and after them shows the wait cursor.
void BusyCursorTest::openAndSave() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    RawWrite(path, "file\r\n");
    Windows w;
    CursorTrace trace(w.form);

    w.TypeText(QStringLiteral("mine"));
    trace.Take();
    w.modals.Choose(path).Click(QMessageBox::Yes).Choose(dir.filePath(QStringLiteral("mine.txt")));
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(trace.Take(),
             QStringLiteral("QFileDialog usual, QMessageBox usual, QFileDialog usual, text wait"));
    QCOMPARE(RawRead(dir.filePath(QStringLiteral("mine.txt"))), std::string("mine"));
    QCOMPARE(w.form.MemoText(), std::string("file\r\n"));
    QCOMPARE(CursorNow(), QStringLiteral("usual"));

    w.form.Save1->trigger();
    w.modals.Choose(dir.filePath(QStringLiteral("other.txt")));
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(trace.Take(), QStringLiteral("QFileDialog usual"));
    QCOMPARE(CursorNow(), QStringLiteral("usual"));
}

void BusyCursorTest::failingCommands() {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    Windows w;
    CursorTrace trace(w.form);

    w.modals.Choose(pipe).Click(QMessageBox::Ok);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(trace.Take(), QStringLiteral("QFileDialog usual, QMessageBox usual"));
    QCOMPARE(CursorNow(), QStringLiteral("usual"));

    w.TypeText(QStringLiteral("keep"));
    trace.Take();
    w.modals.Choose(dir.filePath(QStringLiteral("missing/out.txt"))).Click(QMessageBox::Ok);
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(trace.Take(), QStringLiteral("QFileDialog usual, QMessageBox usual"));
    QCOMPARE(CursorNow(), QStringLiteral("usual"));

    // The save question on closing the window, its save failing.
    w.modals.Click(QMessageBox::Yes)
        .Choose(dir.filePath(QStringLiteral("missing/out.txt")))
        .Click(QMessageBox::Ok);
    QVERIFY(!w.form.close());
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(trace.Take(),
             QStringLiteral("QMessageBox usual, QFileDialog usual, QMessageBox usual"));
    QCOMPARE(CursorNow(), QStringLiteral("usual"));
    QCOMPARE(w.form.MemoText(), std::string("keep"));
}

QTEST_MAIN(BusyCursorTest)
#include "busy_cursor_test.moc"

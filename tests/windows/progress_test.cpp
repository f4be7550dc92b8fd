// Long work through the real main window: its progress window comes up only
// after a while, keeps painting, and its Cancel (or Esc) in the middle of
// Open, Save, Save as, Encrypt and Decrypt leaves the text, its undo, the
// file, the name and the mark exactly as they were. Quick work shows nothing.
#include "fixture.h"

#include "cipher/message.h"
#include "editor/work.h"
#include "tests/support/long_text.h"
#include "textview/textview.h"
#include "windows/progresswindow.h"

#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace windows_test;

namespace {

// The progress window's paints, and the user's Cancel as soon as it shows:
// by its button, or by Esc.
class ProgressWatch : public QObject {
public:
    enum class Answer { None, Button, Escape };
    explicit ProgressWatch(Answer answer = Answer::None) : answer_(answer) {
        qApp->installEventFilter(this);
    }
    int shown = 0;
    int paints = 0;
    int barValue = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<windows::ProgressWindow*>(watched);
        if (window && event->type() == QEvent::Show) {
            ++shown;
            // Handled with the window's first events, between two slices.
            QMetaObject::invokeMethod(
                window,
                [window, answer = answer_] {
                    if (answer == Answer::Button)
                        window->CancelButton()->click();
                    else if (answer == Answer::Escape)
                        QTest::keyClick(window, Qt::Key_Escape);
                },
                Qt::QueuedConnection);
        }
        if (event->type() == QEvent::Paint)
            if (auto* bar = qobject_cast<QProgressBar*>(watched);
                bar && qobject_cast<windows::ProgressWindow*>(bar->window())) {
                ++paints;
                barValue = bar->value();
            }
        return false;
    }

private:
    Answer answer_;
};

// The window comes up at the first report of the work under test.
class ShowAtOnce {
public:
    explicit ShowAtOnce(int ms = 0) : was_(windows::LongWork::showAfterMs) {
        windows::LongWork::showAfterMs = ms;
    }
    ~ShowAtOnce() { windows::LongWork::showAfterMs = was_; }
    ShowAtOnce(const ShowAtOnce&) = delete;
    ShowAtOnce& operator=(const ShowAtOnce&) = delete;

private:
    int was_;
};

} // namespace

class ProgressTest : public QObject {
    Q_OBJECT
private slots:
    void cancelInTheMiddle_data();
    void cancelInTheMiddle();
    void quickWorkShowsNothing();
    void longWorkRunsToItsEndBehindTheWindow();
};

void ProgressTest::cancelInTheMiddle_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("escape");
    QTest::newRow("open") << "open" << false;
    QTest::newRow("save") << "save" << true;
    QTest::newRow("save as") << "save as" << false;
    QTest::newRow("encrypt") << "encrypt" << true;
    QTest::newRow("decrypt") << "decrypt" << false;
}

void ProgressTest::cancelInTheMiddle() {
    QFETCH(QString, command);
    QFETCH(bool, escape);
    QTemporaryDir dir;
    const std::string mine = (dir.path() + "/mine.txt").toStdString();
    const std::string other = (dir.path() + "/other.txt").toStdString();
    RawWrite(mine, "on disk\r\n");
    RawWrite(other, support::SeveralSlicesOfText());
    Windows w;
    // The document: the current file, its text typed into, so that there is
    // an undo step and a mark to keep.
    {
        const ShowAtOnce never(1 << 30);
        w.modals.Choose(QString::fromStdString(mine));
        w.form.Open1->trigger();
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    }
    const std::string body = command == "decrypt"
                                 ? cipher::EncryptMessage("pw", support::SeveralSlicesOfText())
                                 : support::SeveralSlicesOfText();
    w.form.SetMemoText(body);
    QTest::keyClick(w.form.Memo1, Qt::Key_End, Qt::ControlModifier);
    w.TypeText(QStringLiteral("x"));
    QTest::keyClick(w.form.Memo1, Qt::Key_Backspace);
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    const std::string text = w.form.MemoText();
    QVERIFY(w.Modified());
    QVERIFY(w.form.Memo1->IsUndoAvailable());
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    ProgressWatch watch(escape ? ProgressWatch::Answer::Escape : ProgressWatch::Answer::Button);
    w.modals.Allow("windows::ProgressWindow");
    const ShowAtOnce atOnce;
    QAction* action = w.form.Encrypt1;
    if (command == "open") {
        w.modals.Choose(QString::fromStdString(other)).Click(QMessageBox::No);
        action = w.form.Open1;
    } else if (command == "save") {
        action = w.form.Save1;
    } else if (command == "save as") {
        w.modals.Choose(dir.path() + "/new.txt");
        action = w.form.Saveas1;
    } else if (command == "decrypt") {
        action = w.form.Decrypting1;
    }
    action->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    QCOMPARE(watch.shown, 1);
    QVERIFY(watch.paints > 0);
    QVERIFY(!w.form.findChild<windows::ProgressWindow*>());
    QCOMPARE(w.form.MemoText(), text);
    QVERIFY(w.form.Memo1->IsUndoAvailable());
    QCOMPARE(w.form.State().CurrentFileName, mine);
    QVERIFY(w.Modified());
    QCOMPARE(w.form.Edit2->text(), QStringLiteral("pw"));
    QCOMPARE(RawRead(mine), std::optional<std::string>("on disk\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), entries);
    // Undo takes back the user's last edit, as before.
    w.form.Memo1->undo();
    QCOMPARE(w.form.MemoText(), body + "x");
}

void ProgressTest::quickWorkShowsNothing() {
    QTemporaryDir dir;
    const QString name = dir.path() + "/small.txt";
    RawWrite(name.toStdString(), "a small text\r\n");
    Windows w;
    ProgressWatch watch;
    // Any modal that came would be reported as unexpected.
    w.modals.Choose(name);
    w.form.Open1->trigger();
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Encrypt1->trigger();
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Decrypting1->trigger();
    w.form.Save1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(watch.shown, 0);
    QCOMPARE(RawRead(name.toStdString()), std::optional<std::string>("a small text\r\n"));
}

void ProgressTest::longWorkRunsToItsEndBehindTheWindow() {
    Windows w;
    w.form.SetMemoText(support::SeveralSlicesOfText());
    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    ProgressWatch watch;
    w.modals.Allow("windows::ProgressWindow");
    const ShowAtOnce atOnce;
    // The window shows and goes away by itself; nothing answers it.
    w.form.Encrypt1->trigger();
    QCOMPARE(w.form.MemoText(), cipher::EncryptMessage("pw", support::SeveralSlicesOfText()));
    QCOMPARE(watch.shown, 1);
    QVERIFY(watch.paints > 0);
    QVERIFY(!w.form.findChild<windows::ProgressWindow*>());
    QVERIFY(w.modals.Finished());
}

QTEST_MAIN(ProgressTest)
#include "progress_test.moc"

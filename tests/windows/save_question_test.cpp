// "Do you want to save before?" on Quit, New, Open and closing the window:
// every answer, through the real box and the real save dialog.
#include "fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace wintest;

namespace {

// Crosses four commands with seven replies and checks what becomes of the text typed before.
// answers_data holds the 28 pairs with their outcome; answers() queues the boxes a pair will
// bring, runs the command, then compares the boxes seen, the disk and the window. The queue has to
// be filled before the command, in the order the boxes appear, and Seen() is then read by
// position. The other tests cover a text with no change and the file name the save dialog
// proposes.
enum class Command { Quit, New, Open, Close };
// A reply is the whole chain of boxes it leads through, not one button: YesSaveFails is Yes, a
// name in the save dialog, then OK in the error box. EnterSaved relies on Yes being the default
// button.
enum class Reply { Cancel, Escape, No, YesSaveCancelled, YesSaved, EnterSaved, YesSaveFails };

// What becomes of the unsaved text.
enum class Outcome { Kept, Saved, GivenUp };

// The line end typed as a bare LF is kept and saved as CR LF.
const std::string Unsaved = "unsaved\r\ntext";
const std::string Other = "other\r\n";

} // namespace

// These have to stand outside the unnamed namespace: the macro specialises a template of Qt's own
// at global scope.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(Outcome)

class SaveQuestionTest : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void noQuestionWhenUnmodified_data();
    void noQuestionWhenUnmodified();
    void yesProposesCurrentFile();
};

void SaveQuestionTest::answers_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<Outcome>("outcome");
    using enum Command;
    using enum Reply;
    using enum Outcome;
    // The bare names work because no two of the three enums share one; a new enumerator that
    // repeats a name would clash here.
    const struct {
        const char* name;
        Command command;
        Reply reply;
        Outcome outcome;
    } rows[] = {
        {"Quit: Cancel", Quit, Cancel, Kept},
        {"Quit: Esc", Quit, Escape, Kept},
        {"Quit: No", Quit, No, GivenUp},
        {"Quit: Yes, save dialog cancelled", Quit, YesSaveCancelled, Kept},
        {"Quit: Yes, saved", Quit, YesSaved, Saved},
        {"Quit: Enter, saved", Quit, EnterSaved, Saved},
        {"Quit: Yes, save fails", Quit, YesSaveFails, Kept},

        {"New: Cancel", New, Cancel, Kept},
        {"New: Esc", New, Escape, Kept},
        {"New: No", New, No, GivenUp},
        {"New: Yes, save dialog cancelled", New, YesSaveCancelled, Kept},
        {"New: Yes, saved", New, YesSaved, Saved},
        {"New: Enter, saved", New, EnterSaved, Saved},
        {"New: Yes, save fails", New, YesSaveFails, Kept},

        {"Open: Cancel", Open, Cancel, Kept},
        {"Open: Esc", Open, Escape, Kept},
        {"Open: No", Open, No, GivenUp},
        {"Open: Yes, save dialog cancelled", Open, YesSaveCancelled, Kept},
        {"Open: Yes, saved", Open, YesSaved, Saved},
        {"Open: Enter, saved", Open, EnterSaved, Saved},
        {"Open: Yes, save fails", Open, YesSaveFails, Kept},

        {"close: Cancel", Close, Cancel, Kept},
        {"close: Esc", Close, Escape, Kept},
        {"close: No", Close, No, GivenUp},
        {"close: Yes, save dialog cancelled", Close, YesSaveCancelled, Kept},
        {"close: Yes, saved", Close, YesSaved, Saved},
        {"close: Enter, saved", Close, EnterSaved, Saved},
        {"close: Yes, save fails", Close, YesSaveFails, Kept},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.command << row.reply << row.outcome;
}

void SaveQuestionTest::answers() {
    QFETCH(Command, command);
    QFETCH(Reply, reply);
    QFETCH(Outcome, outcome);
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    WriteFile(other, Other);
    Windows w;
    QSignalSpy ends(&w.form, &TForm1::ProgramEnds);
    w.TypeText(QStringLiteral("unsaved\ntext"));
    QVERIFY(w.Modified());

    // Open shows its file dialog before the question, so this answer is queued first.
    if (command == Command::Open)
        w.modals.Choose(other);
    switch (reply) {
    case Reply::Cancel:
        w.modals.Click(QMessageBox::Cancel);
        break;
    case Reply::Escape:
        w.modals.Press(Qt::Key_Escape);
        break;
    case Reply::No:
        w.modals.Click(QMessageBox::No);
        break;
    case Reply::YesSaveCancelled:
        w.modals.Click(QMessageBox::Yes).Cancel();
        break;
    case Reply::YesSaved:
        w.modals.Click(QMessageBox::Yes).Choose(saved);
        break;
    case Reply::EnterSaved:
        w.modals.Press(Qt::Key_Return).Choose(saved);
        break;
    case Reply::YesSaveFails:
        // The folder "missing" is never made, so the file cannot be created and the save ends in
        // the error box.
        w.modals.Click(QMessageBox::Yes)
            .Choose(dir.filePath(QStringLiteral("missing/saved.txt")))
            .Click(QMessageBox::Ok);
        break;
    }

    switch (command) {
    case Command::Quit:
        w.form.Quit1->trigger();
        break;
    case Command::New:
        w.form.New1->trigger();
        break;
    case Command::Open:
        w.form.Open1->trigger();
        break;
    case Command::Close:
        w.form.close();
        break;
    }
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    // Position of the question among the modals seen: after Open's file dialog it is 1, otherwise
    // 0. The error box comes two later, past the save dialog: Open with YesSaveFails has it at 3.
    const int question = command == Command::Open ? 1 : 0;
    const QString problem = SaveQuestionProblem(w.modals.Seen().at(question));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (reply == Reply::YesSaveFails) {
        const QString error = ErrorBoxProblem(w.modals.Seen().at(question + 2));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    const bool saves = outcome == Outcome::Saved;
    const bool goesAhead = outcome != Outcome::Kept;
    // The failed save named another path, so saved.txt is missing in that case as well.
    if (saves)
        QCOMPARE(ReadFile(saved), Unsaved);
    else
        QVERIFY(!QFileInfo::exists(saved));

    // Quit and closing differ: Quit hides the main window and shows the contact window without
    // ProgramEnds, closing sends ProgramEnds once and shows no contact window.
    switch (command) {
    case Command::Quit:
        QCOMPARE(w.form.isVisible(), !goesAhead);
        QCOMPARE(w.contact.isVisible(), goesAhead);
        QCOMPARE(ends.size(), 0);
        break;
    case Command::New:
        QCOMPARE(w.form.MemoText(), goesAhead ? std::string() : Unsaved);
        break;
    case Command::Open:
        QCOMPARE(w.form.MemoText(), goesAhead ? Other : Unsaved);
        break;
    case Command::Close:
        QCOMPARE(w.form.isVisible(), !goesAhead);
        QCOMPARE(ends.size(), goesAhead ? 1 : 0);
        QVERIFY(!w.contact.isVisible());
        break;
    }
    // Whatever stopped the command, the text and its change mark must both survive.
    if (!goesAhead) {
        QCOMPARE(w.form.MemoText(), Unsaved);
        QVERIFY(w.Modified());
    } else if (command == Command::New) {
        QVERIFY(!w.Modified());
    } else if (command == Command::Open) {
        // Opening leaves Modified as the answer left it.
        QCOMPARE(w.Modified(), !saves);
    }
}

void SaveQuestionTest::noQuestionWhenUnmodified_data() {
    QTest::addColumn<Command>("command");
    QTest::newRow("Quit") << Command::Quit;
    QTest::newRow("New") << Command::New;
    QTest::newRow("Open") << Command::Open;
    QTest::newRow("close") << Command::Close;
}

void SaveQuestionTest::noQuestionWhenUnmodified() {
    QFETCH(Command, command);
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    WriteFile(other, Other);
    Windows w;
    QSignalSpy ends(&w.form, &TForm1::ProgramEnds);
    // Text set by the program does not count as a change, so a filled window alone must not bring
    // the question.
    w.form.SetMemoText("set, not typed");
    QVERIFY(!w.Modified());

    // Any box would be reported as unexpected.
    switch (command) {
    case Command::Quit:
        w.form.Quit1->trigger();
        QVERIFY(w.contact.isVisible());
        QVERIFY(!w.form.isVisible());
        break;
    case Command::New:
        w.form.New1->trigger();
        QCOMPARE(w.form.MemoText(), std::string());
        break;
    case Command::Open:
        // The file dialog still comes; it is the question that must not.
        w.modals.Choose(other);
        w.form.Open1->trigger();
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
        QCOMPARE(w.form.MemoText(), Other);
        break;
    case Command::Close:
        QVERIFY(w.form.close());
        QCOMPARE(ends.size(), 1);
        break;
    }
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(!w.Modified());
}

// Save as first gives the window a current file. Opening another file after more typing then
// brings the question, and its Yes must offer that same current file.
void SaveQuestionTest::yesProposesCurrentFile() {
    QTemporaryDir dir;
    const QString current = dir.filePath(QStringLiteral("current.txt"));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    WriteFile(other, Other);
    Windows w;
    w.TypeText(QStringLiteral("first"));
    w.modals.Choose(current);
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    w.TypeText(QStringLiteral(" and more"));

    // Three modals of one command, in order: Open's file dialog, the question, the save dialog.
    w.modals.Choose(other).Click(QMessageBox::Yes).Choose(current);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    // 0 is the dialog of Save as, 1 that of Open, 2 the question, 3 the save dialog.
    const SeenModal& saveDialog = w.modals.Seen().at(3);
    QCOMPARE(saveDialog.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(saveDialog.selectedFiles, QStringList{current});
    QCOMPARE(ReadFile(current), std::string("first and more"));
    QCOMPARE(w.form.MemoText(), Other);
    // The save in between must not leave current.txt as the current file once other.txt is loaded.
    QCOMPARE(w.form.State().CurrentFileName, other.toStdString());
}

QTEST_MAIN(SaveQuestionTest)
#include "save_question_test.moc"

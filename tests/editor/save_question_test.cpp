// The question "Do you want to save before?" that New, Open, Quit and closing
// the window ask about unsaved text, with every answer the user can give. A
// text is thrown away only after No or after it was really written.
#include "editor_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace editor_test {
namespace {

namespace fs = std::filesystem;

enum class Asker { New, Open, Quit, Close };
// One value covers the answer to the question and, after Yes, how the save dialog and the writing
// end; hence three kinds of Yes.
enum class Reply { Cancel, No, YesSaved, YesDialogCancelled, YesWriteFails };

// The names serve both the failure output and the generated test names, so they may hold only
// letters, digits and underscores.
const char* Name(Asker a) {
    switch (a) {
    case Asker::New:
        return "New";
    case Asker::Open:
        return "Open";
    case Asker::Quit:
        return "Quit";
    case Asker::Close:
        return "Close";
    }
    // Reached only by a value outside the enum. Without a default label the compiler can warn when
    // a new enumerator has no case.
    return "?";
}

const char* Name(Reply r) {
    switch (r) {
    case Reply::Cancel:
        return "Cancel";
    case Reply::No:
        return "No";
    case Reply::YesSaved:
        return "YesSaved";
    case Reply::YesDialogCancelled:
        return "YesDialogCancelled";
    case Reply::YesWriteFails:
        return "YesWriteFails";
    }
    return "?";
}

const std::string SaveFilterText = "Texte Files (*.txt)|*.TXT|All Files (*.*)|*.*";
// Must equal what SetUp builds: the text shown plus the text typed. It has no line end at its end,
// since saving adds none.
const std::string EditedText = "on disk\r\nand typed";

// What becomes of the unsaved text.
enum class Outcome { Kept, Saved, GivenUp };

const char* Name(Outcome o) {
    switch (o) {
    case Outcome::Kept:
        return "text kept";
    case Outcome::Saved:
        return "text saved, command carried out";
    case Outcome::GivenUp:
        return "text given up, command carried out";
    }
    return "?";
}

// One line of the table: who asks, what the user replies, and what must come of it.
struct Row {
    Asker asker;
    Reply reply;
    Outcome outcome;
    // RunCommand's result (false: an error box was shown), or for closing
    // whether the window may close.
    bool goesOn;
};

// Shown by gtest with every failure of the row.
void PrintTo(const Row& row, std::ostream* out) {
    *out << Name(row.asker) << ", " << Name(row.reply) << ": " << Name(row.outcome)
         << (row.goesOn ? ", goes on" : ", stops");
}

using enum Asker;
using enum Reply;
using enum Outcome;

// Each of the four askers meets each of the five replies once. After Cancel the commands still
// give true, as stopping is no error, while Close gives false, because there the result itself
// keeps the window open. A failed write gives false for all four.
const Row Rows[] = {
    {New, Cancel, Kept, true},           {New, No, GivenUp, true},
    {New, YesSaved, Saved, true},        {New, YesDialogCancelled, Kept, true},
    {New, YesWriteFails, Kept, false},

    {Open, Cancel, Kept, true},          {Open, No, GivenUp, true},
    {Open, YesSaved, Saved, true},       {Open, YesDialogCancelled, Kept, true},
    {Open, YesWriteFails, Kept, false},

    {Quit, Cancel, Kept, true},          {Quit, No, GivenUp, true},
    {Quit, YesSaved, Saved, true},       {Quit, YesDialogCancelled, Kept, true},
    {Quit, YesWriteFails, Kept, false},

    {Close, Cancel, Kept, false},        {Close, No, GivenUp, true},
    {Close, YesSaved, Saved, true},      {Close, YesDialogCancelled, Kept, false},
    {Close, YesWriteFails, Kept, false},
};

// Sets up a document with unsaved text, scripts the user's reply and starts the asking command.
// The table test uses it with a Row; the sequence tests below use the same preparation without
// one.
class SaveQuestionTest : public EditorTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // The file holds the text as it was before the typing, so that a save to the old name
        // would change it and be noticed.
        RawWrite(current, "on disk\r\n");
        ShowDocument(current, "on disk\r\n");
        window.TypeIntoMemo("and typed");
        window.SetPasswordText("pw");
        RawWrite(other, "other text");
        ASSERT_TRUE(fs::create_directory(folder));
        // Comes last, so that the preparation leaves no events behind: the test counts the
        // questions and looks at the first event.
        window.ClearRecords();
    }

    void Script(Reply reply) {
        switch (reply) {
        case Reply::Cancel:
            window.confirmAnswers = {editor::Answer::Cancel};
            break;
        case Reply::No:
            window.confirmAnswers = {editor::Answer::No};
            break;
        case Reply::YesSaved:
            window.confirmAnswers = {editor::Answer::Yes};
            // saved.txt is not created by SetUp, so its presence afterwards proves that the text
            // was written.
            window.saveAnswers = {saved};
            break;
        case Reply::YesDialogCancelled:
            window.confirmAnswers = {editor::Answer::Yes};
            window.saveAnswers = {std::nullopt};
            break;
        case Reply::YesWriteFails:
            window.confirmAnswers = {editor::Answer::Yes};
            // A folder cannot be written as a file, so the save is refused after the dialog has
            // returned a name.
            window.saveAnswers = {folder};
            break;
        }
    }

    // Whether the window may go on: RunCommand's result, or the close query's.
    bool Ask(Asker asker) {
        switch (asker) {
        case Asker::New:
            return Run(editor::New1Click);
        case Asker::Open:
            // Only Open needs an answer of its own here; the question and the save dialog were
            // scripted by Script, which must run first.
            window.openAnswers = {other};
            return Run(editor::Open1Click);
        case Asker::Quit:
            return Run(editor::Quit1Click);
        case Asker::Close:
            return editor::FormCloseQuery(state, window);
        }
        return false;
    }

    const std::string current = dir / "current.txt";
    const std::string other = dir / "other.txt";
    const std::string saved = dir / "saved.txt";
    const std::string folder = dir / "folder";
};

TEST_P(SaveQuestionTest, UnsavedTextIsKeptUnlessSavedOrGivenUp) {
    const auto [asker, reply, outcome, goesOn] = GetParam();
    // Without the mark no question would come, and the row would test nothing.
    ASSERT_EQ(state.Modified, 1);
    Script(reply);

    const bool result = Ask(asker);

    // Every answer but Cancel and No goes on to the save dialog.
    const bool yes = reply != Reply::Cancel && reply != Reply::No;

    // The question comes once, even when the save that follows is cancelled or fails.
    ASSERT_EQ(window.confirms.size(), 1u);
    EXPECT_EQ(window.confirms[0].message, "Do you want to save before?");
    EXPECT_EQ(window.confirms[0].buttons, editor::Buttons::YesNoCancel);
    // Open asks only once a file was chosen.
    ASSERT_FALSE(window.events.empty());
    EXPECT_EQ(window.events[0], asker == Asker::Open ? "open" : "confirm");

    if (yes) {
        // The name proposed is the text's own, not the one being opened.
        ASSERT_EQ(window.saveDialogs.size(), 1u);
        EXPECT_EQ(window.saveDialogs[0].fileName, current);
        EXPECT_EQ(window.saveDialogs[0].filter, SaveFilterText);
        EXPECT_EQ(window.saveDialogs[0].filterIndex, 1);
    } else {
        // Cancel and No must not lead to a save dialog.
        EXPECT_TRUE(window.saveDialogs.empty());
    }
    // Only a successful save leaves a file: for New with YesSaved it holds the typed text too,
    // while after a failed write RawRead finds nothing.
    EXPECT_EQ(RawRead(saved), outcome == Outcome::Saved ? std::optional(EditedText) : std::nullopt);
    // Yes saves through the dialog and not straight to the known name, so the old file keeps its
    // bytes even when the text is saved.
    EXPECT_EQ(RawRead(current), "on disk\r\n") << "the old file was touched";
    EXPECT_EQ(window.errors, reply == Reply::YesWriteFails
                                 ? std::vector<std::string>{"File access denied."}
                                 : std::vector<std::string>{});
    EXPECT_EQ(result, goesOn);

    if (outcome == Outcome::Kept) {
        EXPECT_EQ(window.Text(), EditedText);
        EXPECT_EQ(state.Modified, 1);
        // As with Save as, the chosen name stays after a failed write, here the folder's; after a
        // cancel the old name remains.
        EXPECT_EQ(state.CurrentFileName, reply == Reply::YesWriteFails ? folder : current);
        EXPECT_EQ(window.passwordField, "pw");
        EXPECT_EQ(window.contactWindowShown, 0);
        // The flag marks a stop by the user, either Cancel at the question or a cancelled dialog.
        // A failed write leaves the command through the error instead, so nothing is claimed about
        // the flag there.
        if (reply != Reply::YesWriteFails) {
            EXPECT_EQ(state.SaveCancelled, 1);
        }
        // The checks below hold only for a command that was carried out.
        return;
    }

    EXPECT_EQ(state.SaveCancelled, 0);
    switch (asker) {
    case Asker::New:
        EXPECT_EQ(window.Text(), "");
        EXPECT_EQ(state.CurrentFileName, "");
        EXPECT_EQ(state.Modified, 0);
        EXPECT_EQ(window.passwordField, "");
        EXPECT_EQ(state.Password, "");
        break;
    case Asker::Open:
        EXPECT_EQ(window.Text(), "other text\r\n");
        EXPECT_EQ(state.CurrentFileName, other);
        // After No the opened text still counts as unsaved, so the next
        // command asks again.
        EXPECT_EQ(state.Modified, outcome == Outcome::GivenUp ? 1 : 0);
        EXPECT_EQ(window.passwordField, "pw");
        break;
    case Asker::Quit:
        EXPECT_EQ(window.contactWindowShown, 1);
        // The contact window comes after the question and any save, so it has to be the last
        // event.
        EXPECT_EQ(window.events.back(), "contact");
        break;
    case Asker::Close:
        EXPECT_TRUE(result);
        EXPECT_EQ(window.Text(), EditedText) << "closing does not clear the text";
        break;
    }
    if (asker != Asker::Quit) {
        EXPECT_EQ(window.contactWindowShown, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AllAnswers, SaveQuestionTest, ::testing::ValuesIn(Rows),
                         [](const auto& info) {
                             // Gives names such as Open_YesWriteFails. They must be unique within
                             // the suite, which holds as long as no pair of asker and reply is
                             // repeated in Rows.
                             return std::string(Name(info.param.asker)) + "_" +
                                    Name(info.param.reply);
                         });

using SaveQuestionSequenceTest = SaveQuestionTest;

// Never calls GetParam, so the parameterized fixture can serve a plain TEST_F. The mark that No
// leaves set makes New and Quit ask about the opened text.
TEST_F(SaveQuestionSequenceTest, AfterOpeningWithNoTheNextCommandsAskAgain) {
    window.openAnswers = {other};
    window.confirmAnswers = {editor::Answer::No};
    ASSERT_TRUE(Run(editor::Open1Click));

    window.confirmAnswers = {editor::Answer::Cancel};
    EXPECT_TRUE(Run(editor::New1Click));
    EXPECT_EQ(window.Text(), "other text\r\n");

    window.confirmAnswers = {editor::Answer::Cancel};
    EXPECT_TRUE(Run(editor::Quit1Click));
    EXPECT_EQ(window.contactWindowShown, 0);

    // One "confirm" each for Open, New and Quit; "contact" is absent because Cancel stopped Quit.
    EXPECT_EQ(window.events, (std::vector<std::string>{"open", "confirm", "confirm", "confirm"}));
}

TEST_F(SaveQuestionSequenceTest, ACancelledQuestionDoesNotStopLaterCommands) {
    window.confirmAnswers = {editor::Answer::Yes};
    window.saveAnswers = {std::nullopt};
    ASSERT_TRUE(Run(editor::New1Click));
    // New leaves the flag at 1, which is the state the following commands have to cope with.
    ASSERT_EQ(state.SaveCancelled, 1);

    // Saved in between: New must not ask, and must not stop either.
    window.saveAnswers = {saved};
    ASSERT_TRUE(Run(editor::Saveas1Click));
    // Save as has cleared the mark, so no question comes to reset the flag. New must not take the
    // old cancel for a new one and has to clear the text.
    EXPECT_TRUE(Run(editor::New1Click));
    EXPECT_EQ(window.Text(), "");

    // New unsaved text brings the question back, and with No the Quit must go through to the
    // contact window.
    window.TypeIntoMemo("again");
    window.confirmAnswers = {editor::Answer::No};
    EXPECT_TRUE(Run(editor::Quit1Click));
    EXPECT_EQ(window.contactWindowShown, 1);
}

} // namespace
} // namespace editor_test

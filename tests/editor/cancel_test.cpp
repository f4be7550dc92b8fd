// Long work stopped by the user between two slices: Open, Save, Save as (on
// both save roads) and Encrypt and Decrypt leave the text, the file, the
// name and the mark exactly as they were, and say nothing.
#include "editor_fixture.h"

#include "cipher/message.h"
#include "tests/support/long_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unistd.h>

namespace editor_test {
namespace {

using editor::WorkKind;

class CancelTest : public EditorTest {
protected:
    // The document as the user left it before the command.
    void ShowMine(std::string_view text) {
        mine = dir / "mine.txt";
        RawWrite(mine, "on disk\r\n");
        ShowDocument(mine, text);
        state.Modified = 1;
        window.SetPasswordText("pw");
        window.ClearRecords();
    }

    // Run with the user's Cancel at the first report: nothing changed,
    // nothing said, no handle left open.
    void ExpectStopped(Command command, WorkKind kind, const std::string& text) {
        const std::set<std::string> entries = support::Entries(dir.Path());
        window.stopAtReport = 1;

        EXPECT_FALSE(Run(command));

        EXPECT_EQ(window.reports.size(), 1u);
        ASSERT_FALSE(window.workBegun.empty());
        EXPECT_EQ(window.workBegun.back(), kind);
        EXPECT_EQ(window.workDepth, 0);
        EXPECT_TRUE(window.errors.empty());
        EXPECT_EQ(window.Text(), text);
        EXPECT_EQ(window.passwordField, "pw");
        EXPECT_EQ(state.CurrentFileName, mine);
        EXPECT_EQ(state.Modified, 1);
        // The file as the program knows it: an in-place save's putting the
        // old bytes back is its own change, not another program's.
        EXPECT_EQ(state.DiskStamp, editor::StampOfName(mine));
        EXPECT_FALSE(state.DocFile.IsOpen());
        EXPECT_EQ(RawRead(mine), "on disk\r\n");
        EXPECT_EQ(support::Entries(dir.Path()), entries);
    }

    std::string mine;
};

TEST_F(CancelTest, OpenStoppedKeepsTheDocument) {
    ShowMine("my text");
    const std::string other = dir / "long.txt";
    RawWrite(other, support::SeveralSlicesOfText());
    window.openAnswers = {other};
    window.confirmAnswers = {editor::Answer::No};
    ExpectStopped(editor::Open1Click, WorkKind::Open, "my text");
}

TEST_F(CancelTest, SaveStoppedKeepsTheOldFile) {
    ShowMine(support::SeveralSlicesOfText());
    ExpectStopped(editor::Save1Click, WorkKind::Save, support::SeveralSlicesOfText());
}

TEST_F(CancelTest, SaveInPlaceStoppedPutsTheOldBytesBack) {
    // A second name sends the save down the in-place road.
    ShowMine(support::SeveralSlicesOfText());
    ASSERT_EQ(::link(mine.c_str(), (dir / "second name").c_str()), 0);
    // A new name changes the file's change time: as if opened after it.
    state.DiskStamp = editor::StampOfName(mine);
    ExpectStopped(editor::Save1Click, WorkKind::Save, support::SeveralSlicesOfText());
    EXPECT_EQ(RawRead(dir / "second name"), "on disk\r\n");
}

TEST_F(CancelTest, SaveAsStoppedKeepsTheNameAndMakesNoFile) {
    ShowMine(support::SeveralSlicesOfText());
    window.saveAnswers = {dir / "new.txt"};
    ExpectStopped(editor::Saveas1Click, WorkKind::Save, support::SeveralSlicesOfText());
}

TEST_F(CancelTest, SaveQuestionStoppedStopsTheOpenToo) {
    ShowMine(support::SeveralSlicesOfText());
    window.openAnswers = {dir / "other.txt"};
    window.confirmAnswers = {editor::Answer::Yes};
    window.saveAnswers = {mine};
    ExpectStopped(editor::Open1Click, WorkKind::Save, support::SeveralSlicesOfText());
}

TEST_F(CancelTest, EncryptStoppedKeepsTheTextAndThePassword) {
    ShowMine(support::SeveralSlicesOfText());
    ExpectStopped(editor::Encrypt1Click, WorkKind::Encrypt, support::SeveralSlicesOfText());
}

TEST_F(CancelTest, DecryptStoppedKeepsTheMessage) {
    const std::string message = cipher::EncryptMessage("pw", support::SeveralSlicesOfText());
    ShowMine(message);
    ExpectStopped(editor::Decrypting1Click, WorkKind::Decrypt, message);
}

// Work that runs to its end reports how far it is, ending with all of it.
TEST_F(CancelTest, WorkReportsItsProgressUpToTheWhole) {
    ShowMine(support::SeveralSlicesOfText());
    for (Command command : {editor::Encrypt1Click, editor::Decrypting1Click, editor::Save1Click}) {
        window.reports.clear();
        window.SetPasswordText("pw");
        ASSERT_TRUE(Run(command));
        ASSERT_GE(window.reports.size(), 2u);
        EXPECT_TRUE(std::is_sorted(window.reports.begin(), window.reports.end()));
        EXPECT_DOUBLE_EQ(window.reports.back(), 1.0);
        EXPECT_EQ(window.workDepth, 0);
    }
    EXPECT_EQ(RawRead(mine), support::SeveralSlicesOfText());
}

} // namespace
} // namespace editor_test

// Starting the window, the password field and the edits that only mark the
// text as changed.
#include "editor_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace editor_test {
namespace {

using EditingTest = EditorTest;

TEST_F(EditingTest, FormCreateStartsFromNothing) {
    // Dirty everything first: FormCreate must not rely on a fresh state.
    window.SetText("left over");
    // Goes through the field's change notification, so state.Password holds the old password as
    // well.
    window.SetPasswordText("old password");
    state.CurrentFileName = dir / "old.txt";
    state.Modified = 1;
    state.SaveCancelled = 1;
    state.PasswordOk = 1;

    editor::FormCreate(state, window);

    EXPECT_EQ(window.Text(), "");
    // False means the memo was set by the call that cannot be undone, so Undo does not bring the
    // former text back.
    EXPECT_EQ(window.lastReplacementUndoable, false);
    EXPECT_EQ(state.CurrentFileName, "");
    EXPECT_EQ(state.Modified, 0);
    EXPECT_EQ(state.SaveCancelled, 0);
    EXPECT_EQ(state.PasswordOk, 0);
    EXPECT_EQ(state.Password, "");
    EXPECT_EQ(window.passwordField, "");
    // Modified was 1, yet no save question may appear: FormCreate drops the old text unasked.
    EXPECT_TRUE(window.events.empty());
}

TEST_F(EditingTest, PasswordIsTheFirstTwentyCharactersOfTheField) {
    const std::string twenty = "abcdefghij0123456789";
    struct Case {
        std::string field;
        std::string password;
    };
    // Twenty characters are kept whole, 21 lose the last one and 60 lose forty.
    const Case cases[] = {
        {"pw", "pw"},
        {twenty, twenty},
        {twenty + "X", twenty},
        {twenty + twenty + twenty, twenty},
        {"Mixed Case \xE9\xFF", "Mixed Case \xE9\xFF"},
        {"", ""}, // after a long one: the field emptied empties the password
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("field \"" + c.field + "\"");
        window.SetPasswordText(c.field);
        // The field keeps all that was typed; the cut is made only in the state's copy, which the
        // change notification fills.
        EXPECT_EQ(window.passwordField, c.field);
        EXPECT_EQ(state.Password.str(), c.password);
    }
}

// Assigned without the field, so the limit is shown to lie in the Password type itself. The short
// value afterwards must leave nothing of the twenty x's behind.
TEST_F(EditingTest, PasswordNeverHoldsMoreThanTwentyCharacters) {
    state.Password = std::string(100, 'x');
    EXPECT_EQ(state.Password.size(), 20u);
    state.Password = "short";
    EXPECT_EQ(state.Password, "short");
}

TEST_F(EditingTest, ChangingThePasswordDoesNotMarkTheText) {
    window.SetPasswordText("pw");
    EXPECT_EQ(state.Modified, 0);
}

// Cut and Paste set the mark even when the text stays the same, as with an empty selection or an
// empty clipboard, while Copy and Select all leave the mark as they found it, 0 or 1. In the first
// case the selection starts at 5 and is 6 long, which reaches the end of the 11 characters and
// takes the space along.
TEST_F(EditingTest, ClipboardCommands) {
    struct Case {
        const char* name;
        Command command;
        std::size_t selectionStart, selectionLength;
        std::string clipboard;
        std::uint8_t modifiedBefore;
        std::string memoAfter;
        std::string clipboardAfter;
        std::uint8_t modifiedAfter;
    };
    // The memo is "Hello world" every time.
    const Case cases[] = {
        {"cut a selection", editor::Cut1Click, 5, 6, "", 0, "Hello", " world", 1},
        {"cut nothing", editor::Cut1Click, 3, 0, "kept", 0, "Hello world", "kept", 1},
        {"paste over a selection", editor::Paste1Click, 0, 5, "Bye", 0, "Bye world", "Bye", 1},
        {"paste an empty clipboard", editor::Paste1Click, 11, 0, "", 0, "Hello world", "", 1},
        {"copy", editor::Copy1Click, 0, 5, "", 0, "Hello world", "Hello", 0},
        {"copy keeps a mark", editor::Copy1Click, 0, 5, "", 1, "Hello world", "Hello", 1},
        {"copy nothing", editor::Copy1Click, 2, 0, "kept", 0, "Hello world", "kept", 0},
        {"select all", editor::CopyAll1Click, 2, 0, "", 0, "Hello world", "", 0},
        {"select all keeps a mark", editor::CopyAll1Click, 2, 0, "", 1, "Hello world", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.SetMemoText("Hello world");
        // Selected after the text is set, because the positions refer to that text.
        window.Select(c.selectionStart, c.selectionLength);
        window.clipboard = c.clipboard;
        // Set last, so that nothing done to prepare the window can disturb the starting mark.
        state.Modified = c.modifiedBefore;

        EXPECT_TRUE(Run(c.command));

        EXPECT_EQ(window.Text(), c.memoAfter);
        EXPECT_EQ(window.clipboard, c.clipboardAfter);
        EXPECT_EQ(state.Modified, c.modifiedAfter);
        EXPECT_TRUE(window.events.empty());
    }
}

// Despite its name the command copies nothing.
TEST_F(EditingTest, SelectAllSelectsTheWholeTextAndCopiesNothing) {
    // Select all must replace the partial selection made next, not extend it: it ends at start 0
    // with length 18, which is 8 + 2 + 8, the CR and the LF counted separately.
    window.SetMemoText("line one\r\nline two");
    window.Select(3, 2);
    window.clipboard = "before";
    editor::CopyAll1Click(state, window);
    EXPECT_EQ(window.clipboard, "before");
    EXPECT_EQ(window.selectionStart, 0u);
    EXPECT_EQ(window.selectionLength, window.Text().size());
}

} // namespace
} // namespace editor_test

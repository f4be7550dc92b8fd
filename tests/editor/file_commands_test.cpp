// Save, Save as and Open against real files in a temporary folder, the parts
// of New and Quit that need no question, and the error box of RunCommand.
#include "editor_fixture.h"

#include "editor/ioerror.h"

#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace editor_test {
namespace {

namespace fs = std::filesystem;

// Written out rather than taken from commands.h, so that a changed constant shows.
const std::string SaveFilterText = "Texte Files (*.txt)|*.TXT|All Files (*.*)|*.*";
// Differs from SaveFilterText by one letter, so the two dialogs need separate constants and a
// shared one would fail one of the tests.
const std::string OpenFilterText = "Text Files (*.txt)|*.TXT|All Files (*.*)|*.*";
const std::string AccessDenied = "File access denied.";

// One of the error table's messages with the error box's full stop.
bool IsTableMessage(const std::string& message) {
    if (!message.ends_with('.'))
        return false;
    // Cuts the full stop before comparing, so "Disk full." is looked up as "Disk full". The check
    // above has ruled out an empty message, so size() - 1 cannot wrap round.
    const std::string text = message.substr(0, message.size() - 1);
    using editor::IoErrorKind;
    for (IoErrorKind kind :
         {IoErrorKind::FileNotFound, IoErrorKind::InvalidFilename, IoErrorKind::TooManyOpenFiles,
          IoErrorKind::FileAccessDenied, IoErrorKind::ReadBeyondEndOfFile, IoErrorKind::DiskFull,
          IoErrorKind::InvalidNumericInput})
        if (text == editor::IoErrorMessage(kind, 0))
            return true;
    // A failure without a wording of its own is shown with its error number, as the RunCommand
    // test below has it for EIO, so only the beginning can be compared.
    return text.starts_with("I/O error ");
}

class FileCommandsTest : public EditorTest {
protected:
    // With a text to lose and the answer No, so that a reader that reset the
    // mark before failing would show.
    void ExpectOpenRefused(const std::string& unreadable) {
        // ShowDocument puts text and name into the editor without creating the file, so mine.txt
        // exists only as a name here.
        const std::string current = dir / "mine.txt";
        ShowDocument(current, "my text");
        state.Modified = 1;
        window.SetPasswordText("pw");
        // Drops what the steps above recorded, so that the single error compared below can only
        // come from this Open, also when a test calls this several times.
        window.ClearRecords();
        window.openAnswers = {unreadable};
        // No lets Open go on past the question to the reading. Cancel would stop it before the
        // file was touched, and the refusal would never be tested.
        window.confirmAnswers = {editor::Answer::No};

        EXPECT_FALSE(Run(editor::Open1Click));

        EXPECT_EQ(window.errors, std::vector<std::string>{AccessDenied});
        EXPECT_EQ(window.Text(), "my text");
        EXPECT_EQ(state.CurrentFileName, current);
        // The answer No gave the text up, but since nothing replaced it the mark must still be
        // set, or the next command would drop the text without asking.
        EXPECT_EQ(state.Modified, 1);
        EXPECT_EQ(window.passwordField, "pw");
    }
};

// --- Save ---------------------------------------------------------------------

TEST_F(FileCommandsTest, SaveWithoutAFileNameDoesNothing) {
    // Typing sets the mark by itself, while CurrentFileName stays empty because no document was
    // shown first.
    window.TypeIntoMemo("never saved");
    ASSERT_EQ(state.Modified, 1);

    // Having nothing to do is not a failure: true only means that no error box was needed.
    EXPECT_TRUE(Run(editor::Save1Click));

    EXPECT_TRUE(window.events.empty()) << "no dialog, no question";
    EXPECT_EQ(state.Modified, 1);
    EXPECT_EQ(state.CurrentFileName, "");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Save passes the memo's bytes on as they are: line ends are not converted, no last line end is
// added and Ctrl-Z does not end the text. Open does change text in these ways, so the two
// directions need separate tests.
TEST_F(FileCommandsTest, SaveWritesTheTextByteForByte) {
    const std::string texts[] = {
        "",
        "one line without an end",
        "two\r\nlines\r\n",
        "a lone\nline feed and a lone\rcarriage return",
        "8-bit: \xE9t\xE9 \x80\xFF",
        "kept after Ctrl-Z: \x1a the rest",
    };
    const std::string name = dir / "doc.txt";
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // A longer old file, so that a write that does not truncate shows.
        RawWrite(name, std::string(200, 'o'));
        ShowDocument(name, text);
        // A document just shown counts as saved. Without setting the mark by hand, the check for 0
        // after the save would pass even if Save never cleared it.
        state.Modified = 1;

        EXPECT_TRUE(Run(editor::Save1Click));

        EXPECT_EQ(RawRead(name), text);
        EXPECT_EQ(state.Modified, 0);
        EXPECT_EQ(state.CurrentFileName, name);
        EXPECT_EQ(window.Text(), text);
        // With a name already known, Save writes straight away, with neither a dialog nor a
        // question about the old file.
        EXPECT_TRUE(window.events.empty());
    }
}

TEST_F(FileCommandsTest, SaveCreatesAFileThatDoesNotExistYet) {
    const std::string name = dir / "fresh.txt";
    ShowDocument(name, "");
    // The text is typed rather than shown, so the mark that Save has to clear is the one set by
    // typing.
    window.TypeIntoMemo("first words");

    EXPECT_TRUE(Run(editor::Save1Click));

    EXPECT_EQ(RawRead(name), "first words");
    EXPECT_EQ(state.Modified, 0);
}

TEST_F(FileCommandsTest, FailedSaveShowsTheErrorAndKeepsTheMark) {
    ASSERT_TRUE(fs::create_directory(dir / "folder"));
    struct Case {
        std::string name;
        std::string message; // empty: any message of the table
    };
    // The first name is an existing folder, which cannot be opened as a file to write. The second
    // lies in a folder that does not exist; which message that gives is left open, as long as it
    // is one of the table's.
    const Case cases[] = {
        {dir / "folder", AccessDenied},
        {dir / "missing/doc.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowDocument(c.name, "precious");
        state.Modified = 1;

        EXPECT_FALSE(Run(editor::Save1Click));

        // Stops the test here on a wrong count, because errors[0] is read next and would be out of
        // range in an empty list.
        ASSERT_EQ(window.errors.size(), 1u);
        if (c.message.empty()) {
            EXPECT_TRUE(IsTableMessage(window.errors[0])) << window.errors[0];
        } else {
            EXPECT_EQ(window.errors[0], c.message);
        }
        EXPECT_EQ(state.Modified, 1);
        EXPECT_EQ(state.CurrentFileName, c.name);
        EXPECT_EQ(window.Text(), "precious");
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    // A save does not create the folders missing on the way to the file.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(FileCommandsTest, FailedSaveInAReadOnlyFolderKeepsTheOldFile) {
    const std::string folder = dir / "locked";
    const std::string name = folder + "/doc.txt";
    ASSERT_TRUE(fs::create_directory(folder));
    RawWrite(name, "old");
    ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
    // Both locks matter. The file's mode forbids writing into it, and the folder's mode forbids
    // putting a new file in its place, so neither way of saving can succeed.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ShowDocument(name, "new");
    state.Modified = 1;

    {
        // Permission bits do not hold back root, so the save runs under this guard, and Applies()
        // is asserted because the result would mean nothing otherwise. The block covers the save
        // alone; checking and unlocking come after it.
        const support::Unprivileged user;
        ASSERT_TRUE(user.Applies());
        EXPECT_FALSE(Run(editor::Save1Click));
    }

    EXPECT_EQ(window.errors, std::vector<std::string>{AccessDenied});
    EXPECT_EQ(state.Modified, 1);
    // The old bytes must survive whole: a save that emptied or removed the file before failing
    // would show here.
    EXPECT_EQ(RawRead(name), "old");
    ::chmod(folder.c_str(), 0755);
}

// --- Save as ------------------------------------------------------------------

TEST_F(FileCommandsTest, SaveAsDialogGetsTheCurrentName) {
    const std::string name = dir / "current.txt";
    // Both dialogs are cancelled, since only what they are given matters. The first runs without a
    // current name, the second with one.
    window.saveAnswers = {std::nullopt, std::nullopt};

    EXPECT_TRUE(Run(editor::Saveas1Click));
    state.CurrentFileName = name;
    EXPECT_TRUE(Run(editor::Saveas1Click));

    ASSERT_EQ(window.saveDialogs.size(), 2u);
    EXPECT_EQ(window.saveDialogs[0].fileName, "");
    EXPECT_EQ(window.saveDialogs[1].fileName, name);
    for (const support::DialogCall& call : window.saveDialogs) {
        EXPECT_EQ(call.filter, SaveFilterText);
        EXPECT_EQ(call.filterIndex, 1);
    }
}

TEST_F(FileCommandsTest, SaveAsCancelledWritesNothing) {
    const std::string name = dir / "current.txt";
    ShowDocument(name, "unsaved");
    state.Modified = 1;
    window.saveAnswers = {std::nullopt};

    // Cancelling the dialog is a normal end of the command, not an error, so the result is true.
    EXPECT_TRUE(Run(editor::Saveas1Click));

    EXPECT_EQ(state.CurrentFileName, name);
    EXPECT_EQ(state.Modified, 1);
    EXPECT_EQ(window.Text(), "unsaved");
    EXPECT_EQ(window.events, std::vector<std::string>{"save"});
    // current.txt was never on disk, so an empty folder proves that the cancelled command did not
    // write under the old name either.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST_F(FileCommandsTest, SaveAsReplacesTheChosenFileAsNamed) {
    // No extension: none is added. The file exists: no question is asked.
    const std::string chosen = dir / "notes";
    // Longer than the new text, so that leftover bytes behind a shorter write would show.
    RawWrite(chosen, "an older and much longer content that must go entirely");
    ShowDocument(dir / "current.txt", "");
    window.TypeIntoMemo("new\r\ncontent");
    window.saveAnswers = {chosen};

    EXPECT_TRUE(Run(editor::Saveas1Click));

    EXPECT_EQ(state.CurrentFileName, chosen);
    EXPECT_EQ(RawRead(chosen), "new\r\ncontent");
    EXPECT_EQ(state.Modified, 0);
    EXPECT_EQ(window.events, std::vector<std::string>{"save"});
    EXPECT_FALSE(fs::exists(dir / "notes.txt"));
    // The text goes to the chosen name only; the name the document had before gets no file.
    EXPECT_FALSE(fs::exists(dir / "current.txt"));
}

TEST_F(FileCommandsTest, SaveAsKeepsTheChosenNameWhenTheWriteFails) {
    const std::string folder = dir / "folder";
    ASSERT_TRUE(fs::create_directory(folder));
    ShowDocument(dir / "current.txt", "precious");
    state.Modified = 1;
    window.saveAnswers = {folder};

    EXPECT_FALSE(Run(editor::Saveas1Click));

    EXPECT_EQ(window.errors, std::vector<std::string>{AccessDenied});
    // The chosen name is taken over before the writing is known to succeed, so after a failure the
    // document carries the folder's name. Open differs: it keeps the old name when it fails.
    EXPECT_EQ(state.CurrentFileName, folder);
    EXPECT_EQ(state.Modified, 1);
    EXPECT_EQ(window.Text(), "precious");
}

// --- Open ---------------------------------------------------------------------

TEST_F(FileCommandsTest, OpenDialogGetsNoName) {
    // Set so that an Open which proposed the current name, as Save as does, would be noticed.
    state.CurrentFileName = dir / "current.txt";
    window.openAnswers = {std::nullopt};

    EXPECT_TRUE(Run(editor::Open1Click));

    ASSERT_EQ(window.openDialogs.size(), 1u);
    EXPECT_EQ(window.openDialogs[0].fileName, "");
    EXPECT_EQ(window.openDialogs[0].filter, OpenFilterText);
    EXPECT_EQ(window.openDialogs[0].filterIndex, 1);
}

TEST_F(FileCommandsTest, OpenCancelledChangesNothingAndAsksNothing) {
    const std::string name = dir / "current.txt";
    ShowDocument(name, "unsaved");
    state.Modified = 1;
    window.openAnswers = {std::nullopt};

    EXPECT_TRUE(Run(editor::Open1Click));

    // The question about unsaved text comes only after a file was chosen, so a cancelled dialog
    // leaves "open" as the sole event although the mark is set.
    EXPECT_EQ(window.events, std::vector<std::string>{"open"});
    EXPECT_EQ(window.Text(), "unsaved");
    EXPECT_EQ(state.CurrentFileName, name);
    EXPECT_EQ(state.Modified, 1);
}

TEST_F(FileCommandsTest, OpenShowsTheFileLineByLine) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string memo;
    };
    // Each line read is put into the memo with CR LF behind it, whatever ended it in the file. So
    // the 8 bytes "one\r\ntwo" become 10, a lone CR turns into CR LF, and a lone LF stays inside
    // its line. An empty file has no line and gives an empty text.
    const Case cases[] = {
        {"empty file", "", ""},
        {"CR LF lines", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"last line without an end", "one\r\ntwo", "one\r\ntwo\r\n"},
        {"a lone CR ends a line", "one\rtwo\r", "one\r\ntwo\r\n"},
        {"a lone LF does not", "one\ntwo", "one\ntwo\r\n"},
        {"8-bit bytes", "\xE9t\xE9\x80\xFF", "\xE9t\xE9\x80\xFF\r\n"},
        {"nothing from Ctrl-Z on", "kept\r\nalso\x1a\r\ngone", "kept\r\nalso\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir / "in.txt";
        RawWrite(name, c.bytes);
        ShowDocument(dir / "before.txt", "before");
        window.openAnswers = {name};

        EXPECT_TRUE(Run(editor::Open1Click));

        EXPECT_EQ(window.Text(), c.memo);
        EXPECT_EQ(window.lastReplacementUndoable, false) << "opening starts a fresh undo history";
        EXPECT_EQ(state.CurrentFileName, name);
        // The text counts as saved even where it is no longer equal to the file, as after a line
        // end was added.
        EXPECT_EQ(state.Modified, 0);
        EXPECT_EQ(window.events, std::vector<std::string>{"open"});
        EXPECT_EQ(RawRead(name), c.bytes) << "opening changed the file";
    }
}

TEST_F(FileCommandsTest, OpenLeavesThePasswordAlone) {
    const std::string name = dir / "in.txt";
    RawWrite(name, "text");
    window.SetPasswordText("secret");
    window.openAnswers = {name};

    EXPECT_TRUE(Run(editor::Open1Click));

    EXPECT_EQ(window.passwordField, "secret");
    // The field and the state both hold the password, so both are checked; New, by contrast,
    // clears the two.
    EXPECT_EQ(state.Password, "secret");
}

TEST_F(FileCommandsTest, OpenOfAMissingNameGivesAnEmptyTextUnderThatName) {
    // The second name lacks its folder as well, and is still taken as a new, empty document rather
    // than reported as an error.
    for (const std::string& name : {dir / "new.txt", dir / "no folder/new.txt"}) {
        SCOPED_TRACE(name);
        ShowDocument(dir / "before.txt", "before");
        window.openAnswers = {name};

        EXPECT_TRUE(Run(editor::Open1Click));

        EXPECT_EQ(window.Text(), "");
        EXPECT_EQ(state.CurrentFileName, name);
        EXPECT_EQ(state.Modified, 0);
        EXPECT_TRUE(window.errors.empty());
    }
    EXPECT_TRUE(fs::is_empty(dir.Path())) << "opening created a file";
}

TEST_F(FileCommandsTest, OpenOfSomethingUnreadableKeepsTheDocument) {
    const std::string folder = dir / "folder";
    const std::string fifo = dir / "pipe";
    ASSERT_TRUE(fs::create_directory(folder));
    // Opening a pipe for reading normally waits for a writer, so an Open that did not guard
    // against this would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // /dev/null can be opened and reads as empty, so it shows that Open refuses what is not a
    // regular file instead of presenting an empty document.
    for (const std::string& unreadable : {folder, fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(unreadable);
        ExpectOpenRefused(unreadable);
    }
}

TEST_F(FileCommandsTest, OpenOfAFileWithoutReadPermissionKeepsTheDocument) {
    const std::string locked = dir / "locked.txt";
    RawWrite(locked, "secret");
    // The file exists but nobody may read it, which must give an error and not the empty text that
    // a missing name gets.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // Declared after the file is written and locked, and kept to the end of the test, so that the
    // whole Open runs under it.
    const support::Unprivileged user;
    ASSERT_TRUE(user.Applies());
    ExpectOpenRefused(locked);
}

// --- New, Quit and closing when nothing is unsaved --------------------------

TEST_F(FileCommandsTest, NewClearsTheDocumentAndThePassword) {
    ShowDocument(dir / "doc.txt", "some text");
    window.SetPasswordText("pw");
    window.ClearRecords();

    EXPECT_TRUE(Run(editor::New1Click));

    EXPECT_TRUE(window.events.empty()) << "nothing to save, nothing to ask";
    EXPECT_EQ(window.Text(), "");
    EXPECT_EQ(state.CurrentFileName, "");
    EXPECT_EQ(state.Modified, 0);
    EXPECT_EQ(window.passwordField, "");
    EXPECT_EQ(state.Password, "");
    // RawRead gives nullopt for a file that is not there: New did not write the document it
    // cleared.
    EXPECT_EQ(RawRead(dir / "doc.txt"), std::nullopt);
}

TEST_F(FileCommandsTest, QuitWithNothingUnsavedShowsTheContactWindow) {
    ShowDocument(dir / "doc.txt", "saved text");

    EXPECT_TRUE(Run(editor::Quit1Click));

    EXPECT_EQ(window.events, std::vector<std::string>{"contact"});
}

TEST_F(FileCommandsTest, ClosingWithNothingUnsavedAsksNothing) {
    ShowDocument(dir / "doc.txt", "saved text");
    // Called directly and not through Run, because its result is the answer whether the window may
    // close.
    EXPECT_TRUE(editor::FormCloseQuery(state, window));
    EXPECT_TRUE(window.events.empty());
}

// --- RunCommand ---------------------------------------------------------------

TEST_F(FileCommandsTest, RunCommandTurnsFailuresIntoTheErrorBox) {
    using editor::InOutError;
    using editor::IoErrorKind;
    struct Case {
        const char* what;
        std::function<void()> command;
        std::string message; // empty: the command succeeds
    };
    // One failure is thrown by its kind and two are made from errno: ENOSPC has a wording of its
    // own, EIO is shown by number. bad_alloc is not an InOutError, yet it must end in the box too
    // and not leave RunCommand.
    const Case cases[] = {
        {"success", [] {}, ""},
        {"access denied", [] { throw InOutError(IoErrorKind::FileAccessDenied, EACCES); },
         "File access denied."},
        {"disk full", [] { throw InOutError::FromErrno(ENOSPC); }, "Disk full."},
        {"unnamed error", [] { throw InOutError::FromErrno(EIO); },
         "I/O error " + std::to_string(EIO) + "."},
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No document is shown in this loop, so the records are cleared by hand; otherwise the
        // previous case's message would still be in the list compared below.
        window.ClearRecords();

        const bool done = editor::RunCommand(window, c.command);

        // An empty message stands for success, so the first case expects true and "Disk full."
        // expects false.
        EXPECT_EQ(done, c.message.empty());
        if (c.message.empty()) {
            EXPECT_TRUE(window.errors.empty());
        } else {
            EXPECT_EQ(window.errors, std::vector<std::string>{c.message});
        }
    }
}

} // namespace
} // namespace editor_test

// A file that another process changed, replaced or deleted between Open and
// Save: Save, and the save question's save, ask before overwriting a change;
// Save as never asks about the file the user picked; a deleted file is saved
// again unasked. Changes that keep the size and the modification time, made
// by the real tools (cp -p, touch -r, dd), are seen too.
#include "editor_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace editor_test {
namespace {

// Written out rather than taken from commands.h, so that a changed text shows.
const std::string Question =
    "The file has been changed by another program since it was opened or saved. Overwrite it?";
const std::string Opened = "as opened\r\n";
const std::string Theirs = "the other program's text\r\n";
const std::string Mine = "my text";

// What another program does to the file, in a process of its own.
enum class Change {
    None,
    Rewritten,
    Replaced,
    Deleted,
    SameBytesWrittenAgain,
    CopiedKeepingTimes,   // cp -p of a file of the same size and time
    TimeSetBack,          // rewritten, then touch -r to the time it had
    PatchedTimeSetBack,   // dd conv=notrunc, then touch -r
    MadeAgainTimeSetBack, // rm, a new file (the inode used again where the
                          // file system does), touch -r
};
// The last four keep the size: "AS OPENED\r\n" or "AS OPENEDd\r\n".

// Runs a shell script with the file's name as $1.
[[noreturn]] void Shell(const char* script, const std::string& name) {
    ::execl("/bin/sh", "sh", "-ec", script, "sh", name.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

// The kernel stamps a change with a clock that moves in ticks of a few
// milliseconds; a change in the tick of the last one could carry its time.
void WaitForTheClockToPass(const std::string& name) {
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec ||
            (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void InOtherProcess(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void MakeChange(Change change, const std::string& name) {
    if (change >= Change::CopiedKeepingTimes)
        WaitForTheClockToPass(name);
    InOtherProcess([&] {
        switch (change) {
        case Change::None:
            break;
        case Change::Rewritten: // in place, as a shell's ">" does
            RawWrite(name, Theirs);
            break;
        case Change::Replaced: // a new file renamed over it, as most editors save
            RawWrite(name + ".new", Theirs);
            if (::rename((name + ".new").c_str(), name.c_str()) != 0)
                throw 1;
            break;
        case Change::Deleted:
            if (::unlink(name.c_str()) != 0)
                throw 1;
            break;
        case Change::SameBytesWrittenAgain: // a new file, the same bytes
            RawWrite(name + ".new", Opened);
            if (::rename((name + ".new").c_str(), name.c_str()) != 0)
                throw 1;
            break;
        case Change::CopiedKeepingTimes:
            Shell("printf 'AS OPENED\\r\\n' >\"$1.theirs\"; touch -r \"$1\" \"$1.theirs\";"
                  "cp -p \"$1.theirs\" \"$1\"; rm \"$1.theirs\"",
                  name);
        case Change::TimeSetBack:
            Shell("touch -r \"$1\" \"$1.time\"; printf 'AS OPENED\\r\\n' >\"$1\";"
                  "touch -r \"$1.time\" \"$1\"; rm \"$1.time\"",
                  name);
        case Change::PatchedTimeSetBack:
            Shell("touch -r \"$1\" \"$1.time\";"
                  "printf 'AS OPENED' | dd of=\"$1\" conv=notrunc status=none;"
                  "touch -r \"$1.time\" \"$1\"; rm \"$1.time\"",
                  name);
        case Change::MadeAgainTimeSetBack:
            Shell("touch -r \"$1\" \"$1.time\"; rm \"$1\"; printf 'AS OPENED\\r\\n' >\"$1\";"
                  "touch -r \"$1.time\" \"$1\"; rm \"$1.time\"",
                  name);
        }
    });
}

class ChangedOnDiskTest : public EditorTest {
protected:
    // Opens `name` through File > Open and types over its text.
    void OpenAndEdit(const std::string& name) {
        state.Modified = 0; // each case starts with nothing left unsaved
        RawWrite(name, Opened);
        window.openAnswers.push_back(name);
        ASSERT_TRUE(Run(editor::Open1Click));
        window.SelectAllMemo();
        window.TypeIntoMemo(Mine);
        window.ClearRecords();
    }
};

TEST_F(ChangedOnDiskTest, SaveAsksOnlyAboutAChange) {
    using enum Change;
    using editor::Answer;
    const struct {
        const char* what;
        Change change;
        std::optional<Answer> answer; // nothing: no question expected
        bool written;
    } cases[] = {
        {"unchanged", None, std::nullopt, true},
        {"rewritten, Yes", Rewritten, Answer::Yes, true},
        {"rewritten, No", Rewritten, Answer::No, false},
        {"replaced, Yes", Replaced, Answer::Yes, true},
        {"replaced, No", Replaced, Answer::No, false},
        {"deleted", Deleted, std::nullopt, true},
        {"the same bytes in a new file, No", SameBytesWrittenAgain, Answer::No, false},
        {"cp -p, No", CopiedKeepingTimes, Answer::No, false},
        {"cp -p, Yes", CopiedKeepingTimes, Answer::Yes, true},
        {"touch -r, No", TimeSetBack, Answer::No, false},
        {"dd conv=notrunc and touch -r, No", PatchedTimeSetBack, Answer::No, false},
        {"rm, made again and touch -r, No", MadeAgainTimeSetBack, Answer::No, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir / (std::string(c.what) + ".txt");
        OpenAndEdit(name);
        const std::optional<std::string> before = (MakeChange(c.change, name), RawRead(name));
        if (c.answer)
            window.confirmAnswers.push_back(*c.answer);

        EXPECT_TRUE(Run(editor::Save1Click));

        EXPECT_EQ(window.confirms.size(), c.answer ? 1u : 0u);
        if (c.answer && !window.confirms.empty()) {
            EXPECT_EQ(window.confirms[0].message, Question);
            EXPECT_EQ(window.confirms[0].buttons, editor::Buttons::YesNo);
        }
        EXPECT_TRUE(window.errors.empty());
        EXPECT_EQ(RawRead(name), c.written ? std::optional(Mine) : before);
        EXPECT_EQ(state.Modified, c.written ? 0 : 1);
        EXPECT_EQ(window.Text(), Mine);
        EXPECT_EQ(state.CurrentFileName, name);

        // What was written is the file as the program knows it now; and a
        // file left unsaved is asked about again.
        window.ClearRecords();
        if (!c.written)
            window.confirmAnswers.push_back(Answer::No);
        EXPECT_TRUE(Run(editor::Save1Click));
        EXPECT_EQ(window.confirms.size(), c.written ? 0u : 1u);
        window.ClearRecords();
    }
}

// Quit's, New's and Open's question save through the dialog: the current
// file chosen again is asked about, and No keeps the text as a Cancel would.
TEST_F(ChangedOnDiskTest, TheSaveQuestionsSaveAsksToo) {
    using editor::Answer;
    const struct {
        const char* what;
        Command command;
    } commands[] = {{"Quit", editor::Quit1Click}, {"New", editor::New1Click}};
    for (const auto& command : commands) {
        for (Answer answer : {Answer::Yes, Answer::No}) {
            SCOPED_TRACE(std::string(command.what) + (answer == Answer::Yes ? ", Yes" : ", No"));
            const std::string name = dir / (std::string(command.what) + ".txt");
            OpenAndEdit(name);
            MakeChange(Change::Replaced, name);
            window.confirmAnswers = {Answer::Yes, answer};
            window.saveAnswers.push_back(name);

            EXPECT_TRUE(Run(command.command));

            ASSERT_EQ(window.confirms.size(), 2u);
            EXPECT_EQ(window.confirms[1].message, Question);
            const bool saved = answer == Answer::Yes;
            EXPECT_EQ(RawRead(name), saved ? Mine : Theirs);
            EXPECT_EQ(window.contactWindowShown, command.command == editor::Quit1Click && saved);
            EXPECT_EQ(window.Text(), saved && command.command == editor::New1Click ? "" : Mine);
            if (!saved) {
                EXPECT_EQ(state.Modified, 1);
            }
            window.ClearRecords();
            window.contactWindowShown = 0;
        }
    }
}

// The user who picks a file in Save as has chosen to replace it: the current
// file included, and any other file changed since it was looked at.
TEST_F(ChangedOnDiskTest, SaveAsNeverAsks) {
    const std::string name = dir / "doc.txt";
    const std::string other = dir / "other.txt";
    OpenAndEdit(name);
    MakeChange(Change::Rewritten, name);
    window.saveAnswers.push_back(name);
    EXPECT_TRUE(Run(editor::Saveas1Click));
    EXPECT_EQ(RawRead(name), Mine);

    // The question's save to a file other than the current one asks nothing.
    OpenAndEdit(name);
    RawWrite(other, Theirs);
    MakeChange(Change::Rewritten, name);
    window.confirmAnswers.push_back(editor::Answer::Yes);
    window.saveAnswers.push_back(other);
    EXPECT_TRUE(Run(editor::Quit1Click));
    EXPECT_EQ(window.confirms.size(), 1u);
    EXPECT_EQ(RawRead(other), Mine);
    EXPECT_EQ(RawRead(name), Theirs);
}

// The in-place road (a file with a second name) knows the file it wrote as
// well as the rename road does.
TEST_F(ChangedOnDiskTest, AFileWrittenInPlaceIsKnownAsWritten) {
    const std::string name = dir / "doc.txt";
    RawWrite(name, Opened);
    // Made before the Open: a new name is a change of the file's too.
    ASSERT_EQ(::link(name.c_str(), (dir / "second name.txt").c_str()), 0);
    OpenAndEdit(name);
    for (int save = 0; save < 2; ++save) {
        EXPECT_TRUE(Run(editor::Save1Click));
        window.TypeIntoMemo(" more");
    }
    EXPECT_TRUE(window.confirms.empty());
    EXPECT_EQ(RawRead(dir / "second name.txt"), Mine + " more");
    MakeChange(Change::Rewritten, name);
    window.confirmAnswers.push_back(editor::Answer::No);
    EXPECT_TRUE(Run(editor::Save1Click));
    EXPECT_EQ(window.confirms.size(), 1u);
    EXPECT_EQ(RawRead(dir / "second name.txt"), Theirs);
}

// A name that did not exist when it was opened, made by another program
// before the first save, is another program's file.
TEST_F(ChangedOnDiskTest, AFileMadeSinceAnEmptyOpenIsAskedAbout) {
    const std::string name = dir / "fresh.txt";
    window.openAnswers.push_back(name);
    ASSERT_TRUE(Run(editor::Open1Click));
    window.TypeIntoMemo(Mine);
    MakeChange(Change::Rewritten, name);
    window.ClearRecords();
    window.confirmAnswers.push_back(editor::Answer::No);
    EXPECT_TRUE(Run(editor::Save1Click));
    EXPECT_EQ(window.confirms.size(), 1u);
    EXPECT_EQ(RawRead(name), Theirs);
}

} // namespace
} // namespace editor_test

// Save as onto another existing file keeps the file it replaces in the
// desktop's Trash, laid out as every Trash viewer reads it.
#include "sandbox.h"

#include "editor/commands.h"
#include "editor/ioerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace files_test {
namespace {

std::string Uid() {
    return std::to_string(::geteuid());
}

void MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A .trashinfo file, read as a Trash viewer reads it.
struct TrashInfo {
    std::string header, path, date;
    int lines = 0;
};

TrashInfo ReadInfo(const std::string& name) {
    TrashInfo info;
    std::istringstream in(RawRead(name).value_or(""));
    for (std::string line; std::getline(in, line); ++info.lines) {
        if (info.lines == 0)
            info.header = line;
        else if (line.starts_with("Path="))
            info.path = line.substr(5);
        else if (line.starts_with("DeletionDate="))
            info.date = line.substr(13);
    }
    return info;
}

// The DeletionDate as local time, or -1 when it is not YYYY-MM-DDThh:mm:ss.
std::time_t ParseDate(const std::string& date) {
    std::tm local{};
    const char* end = ::strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
    if (!end || *end != '\0' || date.size() != 19)
        return -1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The folder's path with its links resolved, as the Trash records it.
std::string Real(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string out = real ? real : path;
    std::free(real);
    return out;
}

// A Save as of `text` onto `name` through the command, as the menu runs it:
// true when no error box came.
bool SaveAs(editor::EditorState& state, FakeWindow& window, const std::string& name,
            std::string_view text) {
    window.SetText(text);
    state.Modified = 1;
    window.saveAnswers.push_back(name);
    return editor::RunCommand(window, [&] { editor::Saveas1Click(state, window); });
}

// The entry `entry` of the Trash at `trash`: its bytes, mode and times as
// the replaced file had them, its info as freedesktop.org's Trash lays it out.
void ExpectEntry(const std::string& trash, const std::string& entry, std::string_view oldBytes,
                 mode_t oldMode, const std::string& path, std::time_t before) {
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(ModeOf(trash + "/files"), 0700u);
    EXPECT_EQ(ModeOf(trash + "/info"), 0700u);
    EXPECT_TRUE(RawRead(trash + "/files/" + entry) == oldBytes) << entry;
    EXPECT_EQ(ModeOf(trash + "/files/" + entry), oldMode);
    const TrashInfo info = ReadInfo(trash + "/info/" + entry + ".trashinfo");
    EXPECT_EQ(info.header, "[Trash Info]");
    EXPECT_EQ(info.lines, 3);
    EXPECT_EQ(info.path, path);
    const std::time_t deleted = ParseDate(info.date);
    EXPECT_GE(deleted, before) << info.date;
    EXPECT_LE(deleted, after) << info.date;
}

class TrashTest : public ::testing::Test {
protected:
    TempFolder dir;
    editor::EditorState state;
    FakeWindow window;
};

// Where the home Trash is, and that every byte of a name is written as a URL
// path: a user who cannot ignore permissions, HOME and XDG_DATA_HOME of the
// test's own.
TEST_F(TrashTest, HomeTrashKeepsTheReplacedFile) {
    MakeFolder(dir / "home", 0777);
    MakeFolder(dir / "data", 0777);
    MakeFolder(dir / "docs", 0777);
    const std::string name = "old notes \xE9%#?.txt";
    const std::string escaped = "old%20notes%20%E9%25%23%3F.txt";
    const std::string doc = dir / ("docs/" + name);
    struct Case {
        const char* what;
        std::optional<std::string> dataHome; // nothing: unset
        std::string trash;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME unset", std::nullopt, dir / "home/.local/share/Trash"},
        {"XDG_DATA_HOME empty", "", dir / "home/.local/share/Trash"},
        {"XDG_DATA_HOME not absolute", "data", dir / "home/.local/share/Trash"},
        {"XDG_DATA_HOME", dir / "data", dir / "data/Trash"},
    };
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ::setenv("HOME", (dir / "home").c_str(), 1);
        state.CurrentFileName = dir / "docs/current.txt";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.dataHome ? ::setenv("XDG_DATA_HOME", c.dataHome->c_str(), 1)
                       : ::unsetenv("XDG_DATA_HOME");
            const std::string old = "the old text\r\nevery byte \x01\x80\xFF\r\n";
            RawWrite(doc, old, 0640);
            const std::time_t before = std::time(nullptr);
            ASSERT_TRUE(SaveAs(state, window, doc, "the new text"));
            // The file at the name is replaced as before, and is what it was.
            EXPECT_EQ(RawRead(doc), "the new text");
            EXPECT_EQ(ModeOf(doc), 0640u);
            EXPECT_EQ(state.CurrentFileName, doc);
            EXPECT_EQ(ModeOf(c.trash), 0700u);
            ExpectEntry(c.trash, name, old, 0640, Real(dir / "docs") + "/" + escaped, before);
            EXPECT_EQ(Entries(c.trash + "/files"), std::set<std::string>{name});
            std::filesystem::remove_all(c.trash);
            state.CurrentFileName = dir / "docs/current.txt";
        }
        EXPECT_EQ(window.Problems(), "");
    });
}

// Two files of one name from different folders, and bytes left in files/
// without their info (a Trash viewer killed halfway): each gets a name of
// its own, and nothing that was there is overwritten.
TEST_F(TrashTest, NamesThatClash) {
    MakeFolder(dir / "home", 0777);
    for (const char* folder : {"a", "b", "c"})
        MakeFolder(dir / folder, 0777);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const std::string trash = dir / "home/.local/share/Trash";
        const std::time_t before = std::time(nullptr);
        RawWrite(dir / "a/same.txt", "from a", 0600);
        RawWrite(dir / "b/same.txt", "from b", 0644);
        ASSERT_TRUE(SaveAs(state, window, dir / "a/same.txt", "new a"));
        ASSERT_TRUE(SaveAs(state, window, dir / "b/same.txt", "new b"));
        RawWrite(trash + "/files/same.txt.3", "a leftover");
        RawWrite(dir / "c/same.txt", "from c", 0600);
        ASSERT_TRUE(SaveAs(state, window, dir / "c/same.txt", "new c"));
        ExpectEntry(trash, "same.txt", "from a", 0600, Real(dir / "a") + "/same.txt", before);
        ExpectEntry(trash, "same.txt.2", "from b", 0644, Real(dir / "b") + "/same.txt", before);
        ExpectEntry(trash, "same.txt.4", "from c", 0600, Real(dir / "c") + "/same.txt", before);
        EXPECT_EQ(RawRead(trash + "/files/same.txt.3"), "a leftover");
        EXPECT_FALSE(Exists(trash + "/info/same.txt.3.trashinfo"));
    });
}

// The save question's Yes opens the same dialog: a wrong click there keeps
// the replaced file too, and the text then ends as Quit asked.
TEST_F(TrashTest, TheSaveQuestionsSave) {
    MakeFolder(dir / "home", 0777);
    MakeFolder(dir / "docs", 0777);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        RawWrite(dir / "docs/kept.txt", "kept", 0600);
        const std::time_t before = std::time(nullptr);
        window.SetText("unsaved");
        state.Modified = 1;
        window.confirmAnswers = {editor::Answer::Yes};
        window.saveAnswers = {dir / "docs/kept.txt"};
        ASSERT_TRUE(editor::RunCommand(window, [&] { editor::Quit1Click(state, window); }));
        EXPECT_EQ(window.contactWindowShown, 1);
        EXPECT_EQ(RawRead(dir / "docs/kept.txt"), "unsaved");
        ExpectEntry(dir / "home/.local/share/Trash", "kept.txt", "kept", 0600,
                    Real(dir / "docs") + "/kept.txt", before);
        EXPECT_EQ(window.Problems(), "");
    });
}

// What goes to no Trash: Save over the current file, Save as onto the
// current file again (by its name or another of its names), onto a name that
// is new, onto a link (whose target is replaced, as always), and a file that
// cannot be read.
TEST_F(TrashTest, WhatGoesToNoTrash) {
    MakeFolder(dir / "home", 0777);
    MakeFolder(dir / "docs", 0777);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const std::string current = dir / "docs/current.txt";
        RawWrite(current, "current");
        ASSERT_EQ(::link(current.c_str(), (dir / "docs/other name.txt").c_str()), 0);
        RawWrite(dir / "docs/target.txt", "target");
        ASSERT_EQ(::symlink("target.txt", (dir / "docs/link.txt").c_str()), 0);
        // The user's own: it may be written, and replaced, but not read.
        RawWrite(dir / "docs/unreadable.txt", "unreadable", 0200);

        state.CurrentFileName = current;
        window.SetText("saved");
        ASSERT_TRUE(editor::RunCommand(window, [&] { editor::Save1Click(state, window); }));
        EXPECT_EQ(RawRead(current), "saved");
        struct Case {
            const char* what;
            std::string name;
            std::string replaced; // where the new bytes land
        };
        const Case cases[] = {
            {"the current file", current, current},
            {"another name of the current file", dir / "docs/other name.txt",
             dir / "docs/other name.txt"},
            {"a new name", dir / "docs/new.txt", dir / "docs/new.txt"},
            {"a link", dir / "docs/link.txt", dir / "docs/target.txt"},
            {"a file that cannot be read", dir / "docs/unreadable.txt",
             dir / "docs/unreadable.txt"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            state.CurrentFileName = current;
            ASSERT_TRUE(SaveAs(state, window, c.name, std::string("new for ") + c.what));
            ::chmod(c.replaced.c_str(), 0600);
            EXPECT_EQ(RawRead(c.replaced), std::string("new for ") + c.what);
        }
        EXPECT_FALSE(Exists(dir / "home/.local"));
        EXPECT_EQ(window.Problems(), "");
    });
}

// A save that fails or is stopped after the entry was made leaves the old
// file at its name, as every failed save does, and takes the entry out
// again, with the folders made for it. Where the copy took the room the new
// text needed, the save goes on without it.
TEST_F(TrashTest, AFailedSaveLeavesNoEntry) {
    RunInChild([&] {
        EnterPrivateMounts();
        MountTmpfs(dir.Path(), 256 << 10);
        MakeFolder(dir / "home", 0777);
        MakeFolder(dir / "docs", 0777);
        BecomeUnprivileged(dir.Path());
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const std::string old(20 << 10, 'o');
        RawWrite(dir / "docs/doc.txt", old, 0640);
        const auto expectOldKept = [&] {
            EXPECT_TRUE(RawRead(dir / "docs/doc.txt") == old);
            EXPECT_EQ(ModeOf(dir / "docs/doc.txt"), 0640u);
            EXPECT_EQ(Entries(dir / "docs"), std::set<std::string>{"doc.txt"});
            EXPECT_TRUE(Entries(dir / "home").empty());
        };

        // The copy fits, the new text does not.
        state.CurrentFileName = dir / "docs/current.txt";
        EXPECT_FALSE(SaveAs(state, window, dir / "docs/doc.txt", std::string(1 << 20, 'n')));
        EXPECT_EQ(window.errors, std::vector<std::string>{"Disk full."});
        expectOldKept();

        // Stopped while the new text is written: the old name comes back too.
        state.CurrentFileName = dir / "docs/current.txt";
        window.ClearRecords();
        window.stopAtReport = 2;
        EXPECT_FALSE(SaveAs(state, window, dir / "docs/doc.txt", std::string(100 << 10, 'n')));
        EXPECT_TRUE(window.errors.empty());
        EXPECT_EQ(window.reports.size(), 2u);
        EXPECT_EQ(state.CurrentFileName, dir / "docs/current.txt");
        expectOldKept();

        // Room for the new text beside the old file, not for the copy too.
        window.ClearRecords();
        window.stopAtReport.reset();
        const std::string large(100 << 10, 'O');
        RawWrite(dir / "docs/doc.txt", large, 0640);
        EXPECT_TRUE(SaveAs(state, window, dir / "docs/doc.txt", std::string(100 << 10, 'n')));
        EXPECT_TRUE(window.errors.empty());
        EXPECT_TRUE(RawRead(dir / "docs/doc.txt") == std::string(100 << 10, 'n'));
        EXPECT_TRUE(Entries(dir / "home").empty());
    });
}

// A long copy into the Trash shows its progress, and Cancel there leaves
// nothing behind: no entry, no folder, the old file and the name as they were.
TEST_F(TrashTest, CancelWhileCopying) {
    RunInChild([&] {
        // A file system that copies bytes, where btrfs or XFS would share them.
        EnterPrivateMounts();
        MountTmpfs(dir.Path(), 32 << 20);
        MakeFolder(dir / "home", 0777);
        MakeFolder(dir / "docs", 0777);
        BecomeUnprivileged(dir.Path());
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const std::string old((9 << 20) + 5, 'o');
        RawWrite(dir / "docs/large.txt", old);
        state.CurrentFileName = dir / "docs/current.txt";
        window.stopAtReport = 1;
        EXPECT_FALSE(SaveAs(state, window, dir / "docs/large.txt", "new"));
        EXPECT_EQ(window.workBegun, std::vector<editor::WorkKind>{editor::WorkKind::Save});
        ASSERT_EQ(window.reports.size(), 1u);
        EXPECT_LT(window.reports[0], 1.0);
        EXPECT_TRUE(window.errors.empty());
        EXPECT_EQ(state.CurrentFileName, dir / "docs/current.txt");
        EXPECT_TRUE(RawRead(dir / "docs/large.txt") == old);
        EXPECT_TRUE(Entries(dir / "home").empty());
    });
}

// A file on another file system than the home goes to that volume's Trash at
// its top folder, its Path written from there; where the volume has no
// Trash for the user, the save goes on as it always did. "UID" stands for
// the user's number.
TEST_F(TrashTest, VolumeTrash) {
    struct Case {
        const char* what;
        // As root, before the user is taken; `uid` the user's number.
        std::function<void(const std::string& top, const std::string& uid)> prepare;
        std::string trash;      // from the top; empty: no Trash takes it
        bool otherUser = false; // needs a user other than the volume's owner
    };
    const auto writable = [](const std::string& top, const std::string&) {
        ASSERT_EQ(::chmod(top.c_str(), 0777), 0);
    };
    const Case cases[] = {
        {"no .Trash: .Trash-UID", writable, ".Trash-UID"},
        {"a shared .Trash with the sticky bit: .Trash/UID",
         [](const std::string& top, const std::string&) { MakeFolder(top + "/.Trash", 01777); },
         ".Trash/UID"},
        {"a .Trash without the sticky bit is not used",
         [&](const std::string& top, const std::string& uid) {
             writable(top, uid);
             MakeFolder(top + "/.Trash", 0777);
         },
         ".Trash-UID"},
        {"a .Trash that is a link is not used",
         [&](const std::string& top, const std::string& uid) {
             writable(top, uid);
             MakeFolder(top + "/elsewhere", 01777);
             ASSERT_EQ(::symlink("elsewhere", (top + "/.Trash").c_str()), 0);
         },
         ".Trash-UID"},
        {"a .Trash-UID of another user is not used",
         [](const std::string& top, const std::string& uid) {
             MakeFolder(top + "/.Trash-" + uid, 0777);
         },
         "", true},
        {"a top folder that refuses .Trash-UID", [](const std::string&, const std::string&) {}, "",
         true},
    };
    // Root becomes nobody; any other user is root of a namespace of its own
    // and stays the owner of all it makes.
    const bool root = ::geteuid() == 0;
    const std::string uid = root ? "65534" : "0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && !root) {
            std::printf("not run without root (needs another user): %s\n", c.what);
            continue;
        }
        TempFolder place;
        RunInChild([&] {
            EnterPrivateMounts();
            MakeFolder(place / "home", 0777);
            MakeFolder(place / "volume", 0755);
            MountTmpfs(place / "volume", 1 << 20);
            const std::string top = place / "volume";
            MakeFolder(top + "/sub", 0777);
            RawWrite(top + "/sub/doc.txt", "old on the volume", 0666);
            c.prepare(top, uid);
            BecomeUnprivileged(place.Path());
            ASSERT_EQ(Uid(), uid);
            ::setenv("HOME", (place / "home").c_str(), 1);
            ::unsetenv("XDG_DATA_HOME");
            state.CurrentFileName = place / "home/current.txt";
            const std::time_t start = std::time(nullptr);
            ASSERT_TRUE(SaveAs(state, window, top + "/sub/doc.txt", "new on the volume"));
            EXPECT_EQ(RawRead(top + "/sub/doc.txt"), "new on the volume");
            EXPECT_EQ(ModeOf(top + "/sub/doc.txt"), 0666u);
            EXPECT_FALSE(Exists(place / "home/.local"));
            if (c.trash.empty()) {
                EXPECT_FALSE(Exists(top + "/.Trash-" + uid + "/files"));
                EXPECT_FALSE(Exists(top + "/.Trash"));
                return;
            }
            std::string trash = top + "/" + c.trash;
            trash.replace(trash.find("UID"), 3, uid);
            EXPECT_EQ(ModeOf(trash), 0700u);
            ExpectEntry(trash, "doc.txt", "old on the volume", 0666, "sub/doc.txt", start);
        });
    }
}

// A read-only volume: the save fails as it always did, and no Trash is made.
TEST_F(TrashTest, ReadOnlyVolume) {
    RunInChild([&] {
        EnterPrivateMounts();
        MakeFolder(dir / "home", 0777);
        MakeFolder(dir / "volume", 0755);
        MountTmpfs(dir / "volume", 1 << 20);
        RawWrite(dir / "volume/doc.txt", "old", 0666);
        ASSERT_EQ(::chmod((dir / "volume").c_str(), 0777), 0);
        RemountReadOnly(dir / "volume");
        BecomeUnprivileged(dir.Path());
        ::setenv("HOME", (dir / "home").c_str(), 1);
        EXPECT_FALSE(SaveAs(state, window, dir / "volume/doc.txt", "new"));
        EXPECT_EQ(window.errors.size(), 1u);
        EXPECT_EQ(RawRead(dir / "volume/doc.txt"), "old");
        EXPECT_EQ(Entries(dir / "volume"), std::set<std::string>{"doc.txt"});
        EXPECT_FALSE(Exists(dir / "home/.local"));
    });
}

} // namespace
} // namespace files_test

// Links a save may follow, as the system's fs.protected_symlinks would: in a
// sticky folder that everyone may write to, a link another user planted is
// refused with the error box, never followed onto the user's own file,
// whether it is the file's name or a folder on the way, on Open, Save, Save
// as and the emergency copy, whatever the system's own setting; and the
// in-place road writes only the very file it looked at.
#include "sandbox.h"

#include "editor/commands.h"
#include "editor/emergency.h"
#include "editor/inplaceroad.h"
#include "editor/ioerror.h"
#include "editor/textfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace files_test {
namespace {

constexpr uid_t Nobody = 65534;

// Saves `text` as File > Save does; the error box's message, or empty.
std::string SaveThroughCommand(const std::string& name, const std::string& text) {
    editor::EditorState state;
    FakeWindow window;
    window.SetText(text);
    state.CurrentFileName = name;
    state.Modified = 1;
    editor::RunCommand(window, [&] { editor::Save1Click(state, window); });
    return window.errors.empty() ? std::string() : window.errors.front();
}

// A link to `target` at `link`, made by user nobody: planted by another user.
void PlantAsNobody(const std::string& folder, const std::string& target, const std::string& link) {
    RunInChild([&] {
        BecomeUnprivileged(folder);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << std::strerror(errno);
    });
}

TEST(LinksTest, FollowedOnlyWhereTheSystemWouldFollowThem) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user can be planted only by root's tests";
    struct Case {
        const char* what;
        mode_t folderMode;
        bool folderOfNobody;
        bool linkOfNobody;
        bool followed;
    };
    const Case cases[] = {
        {"planted by another user in a sticky folder everyone may write to", 01777, false, true,
         false},
        {"the user's own link there", 01777, false, false, true},
        {"a link of the folder's owner", 01777, true, true, true},
        {"another user's link in a folder that is not sticky", 0777, false, true, true},
        {"another user's link in a sticky folder only its group may write to", 01775, false, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder elsewhere;
        const std::string victim = elsewhere / "precious.txt";
        RawWrite(victim, "the user's own bytes\r\n");
        TempFolder shared;
        ASSERT_EQ(::chmod(shared.Path().c_str(), 0777), 0);
        const std::string report = shared / "report.txt";
        if (c.linkOfNobody) {
            PlantAsNobody(shared.Path(), victim, report);
        } else {
            ASSERT_EQ(::symlink(victim.c_str(), report.c_str()), 0);
        }
        if (c.folderOfNobody) {
            ASSERT_EQ(::chown(shared.Path().c_str(), Nobody, Nobody), 0);
        }
        ASSERT_EQ(::chmod(shared.Path().c_str(), c.folderMode), 0);

        const std::string error = SaveThroughCommand(report, "the report");

        struct stat link {};
        ASSERT_EQ(::lstat(report.c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link itself stays";
        if (c.followed) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(RawRead(victim), "the report");
        } else {
            EXPECT_EQ(error, "File access denied.");
            EXPECT_EQ(RawRead(victim), "the user's own bytes\r\n");
            EXPECT_EQ(Entries(shared.Path()), std::set<std::string>{"report.txt"});
        }
        EXPECT_EQ(Entries(elsewhere.Path()), std::set<std::string>{"precious.txt"});
        ASSERT_EQ(::chmod(shared.Path().c_str(), 0755), 0);
    }
}

// `shared/dir -> private` planted by user nobody in a folder like /tmp, made
// with setpriv as another user would make it: every road through it is
// refused, and the user's file and folder stay as they were. The user's own
// link on the way before it changes nothing; one of the user's own in the
// shared folder is followed. The system's fs.protected_symlinks is not
// needed: the program applies the rule itself.
TEST(LinksTest, AFolderLinkPlantedOnTheWayIsRefusedOnEveryRoad) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user can be planted only by root's tests";
    TempFolder top;
    const std::string shared = top / "shared";
    const std::string mine = top / "private";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    const std::string own = "the user's own bytes\r\n";
    RawWrite(mine + "/victim.txt", own);
    // A second name: the in-place road is checked as well as the rename road.
    RawWrite(mine + "/kept.txt", own);
    ASSERT_EQ(::link((mine + "/kept.txt").c_str(), (mine + "/kept again.txt").c_str()), 0);
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup",
                    "--clear-groups", "ln", "-s", mine.c_str(), (shared + "/dir").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            GTEST_SKIP() << "setpriv is not installed (package util-linux)";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct stat link {};
        ASSERT_EQ(::lstat((shared + "/dir").c_str(), &link), 0);
        ASSERT_EQ(link.st_uid, Nobody);
    }
    // The user's own link, on the way to the planted one.
    ASSERT_EQ(::symlink((shared + "/dir").c_str(), (top / "shortcut").c_str()), 0);
    ASSERT_EQ(::symlink(mine.c_str(), (shared + "/own").c_str()), 0);
    const std::set<std::string> mineBefore = Entries(mine);

    enum class Road { Open, Save, SaveAs, EmergencyCopy };
    const struct {
        const char* what;
        Road road;
        std::string name;
        bool followed;
    } cases[] = {
        {"Save as through the planted link", Road::SaveAs, shared + "/dir/victim.txt", false},
        {"Save through it", Road::Save, shared + "/dir/victim.txt", false},
        {"Save in place through it", Road::Save, shared + "/dir/kept.txt", false},
        {"Open through it", Road::Open, shared + "/dir/victim.txt", false},
        {"the emergency copy through it", Road::EmergencyCopy, shared + "/dir/victim.txt", false},
        {"Save through the user's link, then the planted one", Road::Save,
         top / "shortcut/victim.txt", false},
        {"Save as a new name in the planted link's folder", Road::SaveAs, shared + "/dir/new.txt",
         false},
        {"Save through the user's own link in the shared folder", Road::Save,
         shared + "/own/victim.txt", true},
    };
    const std::string realHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        // Save as keeps a replaced file in the home's Trash.
        ::setenv("HOME", home.Path().c_str(), 1);
        editor::EditorState state;
        FakeWindow window;
        window.SetText("the text in the window");
        state.Modified = 1;
        std::string error;
        switch (c.road) {
        case Road::Open:
            window.openAnswers.push_back(c.name);
            window.confirmAnswers.push_back(editor::Answer::No);
            break;
        case Road::Save:
            state.CurrentFileName = c.name;
            break;
        case Road::SaveAs:
            window.saveAnswers.push_back(c.name);
            break;
        case Road::EmergencyCopy:
            break;
        }
        if (c.road == Road::EmergencyCopy) {
            const std::string copy = editor::WriteEmergencyCopy(window.Text(), c.name, home.Path());
            EXPECT_EQ(copy, home / "tavrinel.save");
        } else {
            editor::RunCommand(window, [&] {
                switch (c.road) {
                case Road::Open:
                    editor::Open1Click(state, window);
                    break;
                case Road::Save:
                    editor::Save1Click(state, window);
                    break;
                default:
                    editor::Saveas1Click(state, window);
                    break;
                }
            });
            error = window.errors.empty() ? std::string() : window.errors.front();
            EXPECT_EQ(error, c.followed ? "" : "File access denied.");
            EXPECT_EQ(window.Text(), "the text in the window");
            EXPECT_EQ(state.Modified, c.followed ? 0 : 1);
        }
        if (c.followed) {
            EXPECT_EQ(RawRead(mine + "/victim.txt"), "the text in the window");
            RawWrite(mine + "/victim.txt", own);
        } else {
            EXPECT_EQ(RawRead(mine + "/victim.txt"), own);
            EXPECT_EQ(RawRead(mine + "/kept again.txt"), own);
            EXPECT_EQ(Entries(mine), mineBefore);
        }
        EXPECT_EQ(Entries(shared), (std::set<std::string>{"dir", "own"}));
        if (!c.followed) {
            EXPECT_EQ(Entries(home.Path()), c.road == Road::EmergencyCopy
                                                ? std::set<std::string>{"tavrinel.save"}
                                                : std::set<std::string>{});
        }
    }
    ::setenv("HOME", realHome.c_str(), 1);
}

// Between the checks and the in-place write, another program puts another
// file or a link under the name: neither it nor what the link leads to is
// written.
TEST(LinksTest, InPlaceWritesOnlyTheFileItLookedAt) {
    enum class Swap { None, AnotherFile, ALink };
    for (Swap swap : {Swap::None, Swap::AnotherFile, Swap::ALink}) {
        SCOPED_TRACE(static_cast<int>(swap));
        TempFolder dir;
        const std::string name = dir / "doc.txt";
        const std::string other = dir / "other.txt";
        RawWrite(name, "old\r\n");
        RawWrite(other, "another file\r\n");
        struct stat checked {};
        ASSERT_EQ(::stat(name.c_str(), &checked), 0);
        if (swap == Swap::AnotherFile) {
            RawWrite(dir / "swapped", "swapped in\r\n");
            ASSERT_EQ(::rename((dir / "swapped").c_str(), name.c_str()), 0);
        } else if (swap == Swap::ALink) {
            ASSERT_EQ(::rename(name.c_str(), (dir / "moved away").c_str()), 0);
            ASSERT_EQ(::symlink(other.c_str(), name.c_str()), 0);
        }
        editor::FileHandle folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.IsOpen());
        editor::FileHandle handle;
        const std::string_view text = "new";
        try {
            editor::saving::WriteInPlace(folder.Fd(), "doc.txt", checked, editor::Pieces(&text, 1),
                                         handle);
            EXPECT_EQ(swap, Swap::None);
            EXPECT_EQ(RawRead(name), "new");
        } catch (const editor::InOutError& e) {
            EXPECT_NE(swap, Swap::None) << e.what();
            EXPECT_EQ(e.Kind(), editor::IoErrorKind::FileAccessDenied);
        }
        EXPECT_EQ(RawRead(other), "another file\r\n");
        if (swap == Swap::AnotherFile) {
            EXPECT_EQ(RawRead(name), "swapped in\r\n");
        }
        if (swap == Swap::ALink) {
            EXPECT_EQ(RawRead(dir / "moved away"), "old\r\n");
        }
        EXPECT_FALSE(handle.IsOpen());
    }
}

// /proc's links name what the kernel holds (a descriptor's file, a memory
// file without a folder): the kernel follows them, as for any program.
TEST(LinksTest, ADescriptorsNameUnderProcOpens) {
    const int memory = ::memfd_create("links_test", MFD_CLOEXEC);
    ASSERT_GE(memory, 0) << std::strerror(errno);
    ASSERT_EQ(::write(memory, "held\r\nby the kernel", 20), 20);
    const std::string fd = std::to_string(memory);
    for (const std::string& name : {"/proc/self/fd/" + fd, "/dev/fd/" + fd,
                                    "/proc/" + std::to_string(::getpid()) + "/fd/" + fd}) {
        editor::EditorState state;
        FakeWindow window;
        editor::RunCommand(window, [&] { editor::ReadTextFile(state, window, name); });
        EXPECT_TRUE(window.errors.empty()) << name << ": " << window.errors.front();
        EXPECT_EQ(window.Text(), "held\r\nby the kernel") << name;
    }
    ::close(memory);
}

} // namespace
} // namespace files_test

// Links a save may follow, as the system's fs.protected_symlinks would: in a
// sticky folder that everyone may write to, a link another user planted is
// refused with the error box, never followed onto the user's own file; and
// the in-place road writes only the very file it looked at.
#include "sandbox.h"

#include "editor/commands.h"
#include "editor/inplaceroad.h"
#include "editor/ioerror.h"
#include "editor/textfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace files_test {
namespace {

constexpr uid_t Nobody = 65534;

// Saves `text` as File > Save does; the error box's message, or empty.
std::string SaveThroughCommand(const std::string& name, const std::string& text) {
    editor::EditorState state;
    FakeWindow window;
    window.memo = text;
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

} // namespace
} // namespace files_test

// A save keeps what the file is: its ACL and extended attributes, every one of
// its names, its owner; a sticky folder or a long path does not make it fail;
// the program's leftovers of a killed save go with the next save.
#include "save_fixture.h"

#include "editor/ioerror.h"
#include "editor/textfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace files_test {
namespace {

constexpr uid_t Nobody = 65534;

class KeepTest : public SaveFixture {};

// The output of a shell command, or nothing when it failed.
std::optional<std::string> Shell(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    return ::pclose(pipe) == 0 ? std::optional(output) : std::nullopt;
}

struct stat StatOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << name << ": " << std::strerror(errno);
    return st;
}

void RequireRoot() {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make another user's file";
}

TEST_F(KeepTest, AccessControlListStays) {
    const std::string doc = dir / "doc.txt";
    RawWrite(doc, "old\r\n", 0640);
    if (!Shell("setfacl -m u:nobody:rw '" + doc + "'"))
        GTEST_SKIP() << "setfacl (Debian's acl package) cannot set an ACL here";
    const std::optional<std::string> before = Shell("getfacl -cp '" + doc + "'");
    ASSERT_TRUE(before);
    ASSERT_NE(before->find("user:nobody:rw-"), std::string::npos) << *before;

    Save(doc, "new text\r\n");
    EXPECT_EQ(Shell("getfacl -cp '" + doc + "'"), before);
    if (::geteuid() == 0) {
        RunInChild([&] {
            BecomeUnprivileged(dir.Path());
            EXPECT_EQ(RawRead(doc), "new text\r\n");
        });
    }
}

// A folder's default ACL must not give the saved file one it did not have.
TEST_F(KeepTest, NoAccessControlListAdded) {
    const std::string doc = dir / "doc.txt";
    RawWrite(doc, "old\r\n", 0600);
    if (!Shell("setfacl -d -m u:nobody:rwx '" + dir.Path() + "'"))
        GTEST_SKIP() << "setfacl (Debian's acl package) cannot set a default ACL here";
    Save(doc, "new");
    EXPECT_EQ(::getxattr(doc.c_str(), "system.posix_acl_access", nullptr, 0), -1);
    EXPECT_EQ(ModeOf(doc), 0600u);
}

TEST_F(KeepTest, ExtendedAttributesStay) {
    const std::string doc = dir / "doc.txt";
    RawWrite(doc, "old\r\n", 0644);
    const std::string origin = "downloaded from somewhere\x01\xFF";
    if (::setxattr(doc.c_str(), "user.origin", origin.data(), origin.size(), 0) != 0)
        GTEST_SKIP() << "the file system takes no user attributes: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(doc.c_str(), "user.empty", "", 0, 0), 0);
    Save(doc, "new");
    char value[256];
    ssize_t n = ::getxattr(doc.c_str(), "user.origin", value, sizeof value);
    ASSERT_GE(n, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(n)), origin);
    EXPECT_EQ(::getxattr(doc.c_str(), "user.empty", value, sizeof value), 0);
    EXPECT_EQ(RawRead(doc), "new");
}

TEST_F(KeepTest, EveryNameOfAHardLinkedFileGetsTheText) {
    const std::string doc = dir / "doc.txt";
    RawWrite(doc, "a longer old text, to see that no tail stays", 0640);
    ASSERT_EQ(::link(doc.c_str(), (dir / "other name.txt").c_str()), 0);
    const ino_t inode = StatOf(doc).st_ino;
    Save(doc, "new");
    EXPECT_EQ(RawRead(dir / "other name.txt"), "new");
    EXPECT_EQ(StatOf(doc).st_ino, inode);
    EXPECT_EQ(StatOf(doc).st_nlink, 2u);
    EXPECT_EQ(ModeOf(doc), 0640u);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"doc.txt", "other name.txt"}));
}

// Root's writable file, saved by another user: a new file would be that
// user's, so the file is written in place and stays root's.
TEST_F(KeepTest, OwnerStaysInAnOpenFolderAndASticky) {
    RequireRoot();
    for (mode_t folderMode : {mode_t(0777), mode_t(01777)}) {
        SCOPED_TRACE(folderMode == 0777 ? "0777 folder" : "sticky 1777 folder");
        const std::string folder = dir / (folderMode == 0777 ? "open" : "sticky");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
        const std::string doc = folder + "/doc.txt";
        RawWrite(doc, "root's old text", 0666);
        RunInChild([&] {
            BecomeUnprivileged(folder);
            Save(doc, "nobody's new text");
        });
        EXPECT_EQ(RawRead(doc), "nobody's new text");
        EXPECT_EQ(StatOf(doc).st_uid, 0u);
        EXPECT_EQ(StatOf(doc).st_gid, 0u);
        EXPECT_EQ(ModeOf(doc), 0666u);
        EXPECT_EQ(Entries(folder), std::set<std::string>{"doc.txt"});
    }
}

// A save by the owner in a sticky folder still goes by rename.
TEST_F(KeepTest, OwnFileInAStickyFolder) {
    RequireRoot();
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    const std::string doc = dir / "doc.txt";
    RawWrite(doc, "old", 0644);
    ASSERT_EQ(::chown(doc.c_str(), Nobody, Nobody), 0);
    const ino_t inode = StatOf(doc).st_ino;
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        Save(doc, "new");
    });
    EXPECT_EQ(RawRead(doc), "new");
    EXPECT_NE(StatOf(doc).st_ino, inode);
    EXPECT_EQ(StatOf(doc).st_uid, Nobody);
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});
}

// Paths just short of the system's limit: the temporary name is relative to
// the folder, so it never makes the path too long.
TEST_F(KeepTest, PathsUpToTheLimit) {
    std::string folder = dir.Path();
    while (folder.size() < 4000) {
        folder += "/" + std::string(std::min<std::size_t>(200, 4000 - folder.size()), 'f');
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            FAIL() << std::strerror(errno);
    }
    for (std::size_t length = 4088; length <= 4095; ++length) {
        SCOPED_TRACE(length);
        const std::string doc = folder + "/" + std::string(length - folder.size() - 1, 'd');
        ASSERT_EQ(doc.size(), length);
        Save(doc, "first");
        Save(doc, "second");
        EXPECT_EQ(RawRead(doc), "second");
        ::unlink(doc.c_str());
    }
    EXPECT_TRUE(Entries(folder).empty());
}

// A save killed while it writes; the temporary file it leaves, once it has one.
// The text is large enough that the kill comes before the rename.
std::string KilledSaveLeftover(const std::string& folder, const std::string& doc) {
    // The window holds the text before the child starts: the kill's timing
    // is the save's alone.
    FakeWindow childWindow;
    childWindow.SetText(std::string(64 << 20, 'k'));
    for (int attempt = 0; attempt < 20; ++attempt) {
        pid_t pid = ::fork();
        if (pid == 0) {
            editor::EditorState childState;
            try {
                editor::WriteTextFile(childState, childWindow, doc);
            } catch (...) {
            }
            ::_exit(0);
        }
        std::string found;
        for (int poll = 0; poll < 20000 && found.empty(); ++poll) {
            for (const std::string& name : Entries(folder)) {
                struct stat st {};
                if (name.find(".tavrinel-") != std::string::npos && name.front() == '.' &&
                    ::stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size > 0)
                    found = name;
            }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (!found.empty() && Entries(folder).count(found))
            return found;
    }
    return {};
}

TEST_F(KeepTest, NextSaveRemovesTheLeftoverOfAKilledSave) {
    const std::string doc = dir / "doc.txt";
    RawWrite(doc, "old");
    // Another program's temporary file, and a copy kept for the user.
    RawWrite(dir / ".doc.txt.a1B2c3", "not ours");
    RawWrite(dir / "doc.txt.tavrinel-old", "the user's");
    const std::string leftover = KilledSaveLeftover(dir.Path(), doc);
    ASSERT_FALSE(leftover.empty()) << "no save was caught before its rename";
    const std::string bytes = RawRead(doc).value();
    EXPECT_TRUE(bytes == "old" || bytes == std::string(64 << 20, 'k'));

    Save(doc, "new");
    EXPECT_EQ(RawRead(doc), "new");
    EXPECT_EQ(Entries(dir.Path()),
              (std::set<std::string>{"doc.txt", ".doc.txt.a1B2c3", "doc.txt.tavrinel-old"}));
}

// A temporary file that a running save holds is left alone.
TEST_F(KeepTest, ARunningSavesFileIsKept) {
    const std::string doc = dir / "doc.txt";
    RawWrite(doc, "old");
    const std::string held = dir / ".doc.txt.tavrinel-Held01";
    RawWrite(held, "being written", 0600);
    int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(fd);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    Save(doc, "new");
    EXPECT_EQ(RawRead(held), "being written");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    // Its save is gone now: the next one clears it.
    Save(doc, "newer");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});
}

// The in-place road keeps the old bytes until the new ones are synced: a
// save killed on that road leaves a whole copy of the old text beside the file.
TEST_F(KeepTest, KilledInPlaceSaveLeavesTheOldText) {
    const std::string doc = dir / "doc.txt";
    const std::string old(48 << 20, 'o');
    RawWrite(doc, old, 0640);
    ASSERT_EQ(::link(doc.c_str(), (dir / "link.txt").c_str()), 0);
    const std::string copy = dir / "doc.txt.tavrinel-old";
    bool caught = false;
    // The window holds the text before the child starts: the kill's timing
    // is the save's alone.
    FakeWindow childWindow;
    childWindow.SetText(std::string(48 << 20, 'n'));
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        pid_t pid = ::fork();
        if (pid == 0) {
            editor::EditorState childState;
            try {
                editor::WriteTextFile(childState, childWindow, doc);
            } catch (...) {
            }
            ::_exit(0);
        }
        // Killed once the copy is whole, while the file is being written. A
        // loaded disk may take seconds to get there: the wait is by the
        // clock, and ends when the save did.
        bool ended = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            struct stat st {};
            if (::stat(copy.c_str(), &st) == 0 && st.st_size == off_t(old.size())) {
                std::this_thread::sleep_for(std::chrono::microseconds(attempt * 500));
                break;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        caught = ::access(copy.c_str(), F_OK) == 0;
        if (!caught)
            RawWrite(doc, old, 0640);
    }
    ASSERT_TRUE(caught) << "no save was caught on the in-place road";
    EXPECT_TRUE(RawRead(copy) == old);
    EXPECT_EQ(ModeOf(copy) & ~0600u, 0u);

    // The next save keeps that copy and removes its own.
    RawWrite(doc, old, 0640);
    Save(doc, "done");
    EXPECT_EQ(RawRead(dir / "link.txt"), "done");
    EXPECT_EQ(Entries(dir.Path()),
              (std::set<std::string>{"doc.txt", "link.txt", "doc.txt.tavrinel-old"}));
}

// A write in place that fails halfway (here at the file size limit) puts the
// old bytes back from the copy, and the copy goes.
TEST_F(KeepTest, FailedInPlaceSavePutsTheOldBytesBack) {
    const std::string doc = dir / "doc.txt";
    const std::string old(100 << 10, 'o');
    RawWrite(doc, old, 0640);
    ASSERT_EQ(::link(doc.c_str(), (dir / "link.txt").c_str()), 0);
    RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{512 << 10, 512 << 10};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &bound), 0);
        window.SetText(std::string(1 << 20, 'n'));
        state.Modified = 1;
        EXPECT_THROW(editor::WriteTextFile(state, window, doc), editor::InOutError);
        EXPECT_EQ(state.Modified, 1);
    });
    EXPECT_TRUE(RawRead(doc) == old);
    EXPECT_TRUE(RawRead(dir / "link.txt") == old);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"doc.txt", "link.txt"}));
}

// A folder that refuses the copy: it goes to the user's cache folder, and
// without one the file is not touched.
TEST_F(KeepTest, InPlaceCopyInTheCacheFolder) {
    const std::string folder = dir / "closed";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string doc = folder + "/doc.txt";
    RawWrite(doc, "old text", 0666);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string cache = dir / "cache";
    ASSERT_EQ(::mkdir(cache.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ::setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
        ::setenv("HOME", "/nonexistent", 1);
        window.SetText("refused");
        state.Modified = 1;
        EXPECT_THROW(editor::WriteTextFile(state, window, doc), editor::InOutError);
        EXPECT_EQ(state.Modified, 1);
        EXPECT_EQ(RawRead(doc), "old text");

        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        Save(doc, "new text");
        EXPECT_EQ(RawRead(doc), "new text");
        EXPECT_EQ(ModeOf(cache + "/tavrinel"), 0700u);
        EXPECT_TRUE(Entries(cache + "/tavrinel").empty());

        // A save killed while it copied leaves a part of the old bytes under
        // a temporary name, never under the copy's own: the next save there
        // removes it, and keeps a copy the user may need.
        RawWrite(cache + "/tavrinel/.doc.txt.tavrinel-Xy12Ab", "new", 0600);
        RawWrite(cache + "/tavrinel/doc.txt.tavrinel-old", "older text", 0600);
        Save(doc, "newer text");
        EXPECT_EQ(RawRead(doc), "newer text");
        EXPECT_EQ(Entries(cache + "/tavrinel"), std::set<std::string>{"doc.txt.tavrinel-old"});
    });
    EXPECT_EQ(Entries(folder), std::set<std::string>{"doc.txt"});
}

} // namespace
} // namespace files_test

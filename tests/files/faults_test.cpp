// Real faults: things that are not files, a full disk, a read-only folder,
// missing permissions, no descriptors left. Whatever fails, the old file stays
// as it was, no temporary file is left and the text area is untouched.
#include "sandbox.h"

#include "editor/ioerror.h"
#include "editor/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files_test {
namespace {

class FaultTest : public ::testing::Test {
protected:
    TempFolder dir;
    editor::EditorState state;
    FakeWindow window;

    // Reading `name` must fail with `message` (any message when null) and leave
    // the text area as it was.
    void ExpectReadFails(const std::string& name, const char* message) {
        window.SetText("unchanged\r\n");
        window.setCount = 0;
        try {
            editor::ReadTextFile(state, window, name);
            ADD_FAILURE() << "reading " << name << " did not fail";
        } catch (const editor::InOutError& e) {
            if (message) {
                EXPECT_STREQ(e.what(), message) << name;
            }
        }
        EXPECT_EQ(window.Text(), "unchanged\r\n");
        EXPECT_EQ(window.setCount, 0);
    }

    // Saving `text` as `name` must fail with `message` and leave Modified set.
    void ExpectSaveFails(const std::string& name, std::string_view text, const char* message) {
        window.SetText(text);
        state.Modified = 1;
        try {
            editor::WriteTextFile(state, window, name);
            ADD_FAILURE() << "saving " << name << " did not fail";
        } catch (const editor::InOutError& e) {
            if (message) {
                EXPECT_STREQ(e.what(), message) << name;
            }
        }
        EXPECT_EQ(state.Modified, 1);
    }

    void Save(const std::string& name, std::string_view text) {
        window.SetText(text);
        state.Modified = 1;
        editor::WriteTextFile(state, window, name);
        EXPECT_EQ(state.Modified, 0);
    }
};

std::string Prose(std::size_t size) {
    std::string text;
    while (text.size() < size)
        text += "Une ligne de prose \xE0 peu pr\xE8s ordinaire, pour remplir le disque.\r\n";
    text.resize(size);
    return text;
}

// Nothing here may block: a pipe with no writer, a device that never ends.
TEST_F(FaultTest, ThingsThatAreNotFiles) {
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("folder", (dir / "link-to-folder").c_str()), 0);
    RunInChild([&] {
        for (const std::string& name :
             {dir / "folder", dir / "fifo", dir / "link-to-fifo", dir / "link-to-folder",
              std::string("/dev/null"), std::string("/dev/zero"), std::string("/dev/full")}) {
            SCOPED_TRACE(name);
            ExpectReadFails(name, "File access denied");
            ExpectSaveFails(name, "text", "File access denied");
        }
    });
    struct stat st {};
    ASSERT_EQ(::stat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(Entries(dir / "folder").empty());
    EXPECT_EQ(Entries(dir.Path()),
              (std::set<std::string>{"fifo", "folder", "link-to-fifo", "link-to-folder"}));
}

// Reading one's own memory from address 0 is a real read error, EIO: its
// message must carry the number, not claim that access was denied.
TEST_F(FaultTest, ReadError) {
    ExpectReadFails("/proc/self/mem", "I/O error 5");
}

TEST_F(FaultTest, FullDisk) {
    RunInChild([&] {
        EnterPrivateMounts();
        MountTmpfs(dir.Path(), 256 << 10);
        const std::string old = Prose(100 << 10);
        RawWrite(dir / "doc.txt", old, 0640);

        // Too big for the disk at all.
        ExpectSaveFails(dir / "doc.txt", Prose(1 << 20), "Disk full");
        EXPECT_TRUE(RawRead(dir / "doc.txt") == old);
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});

        // Fits alone, but not beside the old file it is to replace.
        ExpectSaveFails(dir / "doc.txt", Prose(200 << 10), "Disk full");
        EXPECT_TRUE(RawRead(dir / "doc.txt") == old);
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});

        ExpectSaveFails(dir / "new.txt", Prose(1 << 20), "Disk full");
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});

        // The failed attempts gave their space back.
        Save(dir / "doc.txt", Prose(120 << 10));
        EXPECT_TRUE(RawRead(dir / "doc.txt") == Prose(120 << 10));
        EXPECT_EQ(ModeOf(dir / "doc.txt"), 0640u);
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});
    });
}

TEST_F(FaultTest, ReadOnlyFolder) {
    RunInChild([&] {
        EnterPrivateMounts();
        MountTmpfs(dir.Path(), 1 << 20);
        RawWrite(dir / "doc.txt", "old text\r\n", 0666);
        RemountReadOnly(dir.Path());

        ExpectSaveFails(dir / "doc.txt", "new text", "File access denied");
        EXPECT_EQ(RawRead(dir / "doc.txt"), "old text\r\n");
        ExpectSaveFails(dir / "new.txt", "new text", "File access denied");
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});

        editor::ReadTextFile(state, window, dir / "doc.txt");
        EXPECT_EQ(window.Text(), "old text\r\n");
    });
}

TEST_F(FaultTest, UnreadableFile) {
    RawWrite(dir / "secret.txt", "secret", 0000);
    ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0755), 0);
    RawWrite(dir / "closed/inside.txt", "inside");
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0000), 0);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ExpectReadFails(dir / "secret.txt", "File access denied");
        ExpectReadFails(dir / "closed/inside.txt", "File access denied");
    });
    ::chmod((dir / "secret.txt").c_str(), 0600);
    EXPECT_EQ(RawRead(dir / "secret.txt"), "secret");
}

// A folder that cannot take a temporary file, holding a file that may be
// written: the text goes into the file itself, the old bytes kept in the
// cache folder meanwhile.
TEST_F(FaultTest, WritesInPlaceWhenOnlyTheFileIsWritable) {
    TempFolder cache;
    ASSERT_EQ(::chmod(cache.Path().c_str(), 0777), 0);
    RawWrite(dir / "doc.txt", "a longer old text that must not leave a tail", 0666);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
        Save(dir / "doc.txt", "short new text");
        EXPECT_EQ(RawRead(dir / "doc.txt"), "short new text");
        EXPECT_EQ(ModeOf(dir / "doc.txt"), 0666u);
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});
        EXPECT_TRUE(Entries(cache / "tavrinel").empty());
    });
}

TEST_F(FaultTest, NeitherFolderNorFileWritable) {
    RawWrite(dir / "doc.txt", "old", 0444);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ExpectSaveFails(dir / "doc.txt", "new", "File access denied");
        ExpectSaveFails(dir / "new.txt", "new", "File access denied");
    });
    EXPECT_EQ(RawRead(dir / "doc.txt"), "old");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});
}

// The folder would allow replacing the file, but the file itself is read-only.
TEST_F(FaultTest, ReadOnlyFileInAWritableFolder) {
    RawWrite(dir / "doc.txt", "protected", 0444);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        ExpectSaveFails(dir / "doc.txt", "new", "File access denied");
    });
    EXPECT_EQ(RawRead(dir / "doc.txt"), "protected");
    EXPECT_EQ(ModeOf(dir / "doc.txt"), 0444u);
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});
}

// Writing in place cannot fall back on anything: running out of room must be
// found before the first old byte is overwritten.
TEST_F(FaultTest, WriteInPlaceOnAFullDisk) {
    RunInChild([&] {
        EnterPrivateMounts();
        MountTmpfs(dir.Path(), 128 << 10);
        const std::string old = Prose(20 << 10);
        RawWrite(dir / "doc.txt", old, 0666);
        ASSERT_EQ(::mkdir((dir / "cache").c_str(), 0777), 0);
        ASSERT_EQ(::chmod((dir / "cache").c_str(), 0777), 0);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
        BecomeUnprivileged(dir.Path());
        ExpectSaveFails(dir / "doc.txt", Prose(1 << 20), "Disk full");
        EXPECT_TRUE(RawRead(dir / "doc.txt") == old);
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"cache", "doc.txt"}));
        // Fits beside the old text, not with the copy of it as well.
        ExpectSaveFails(dir / "doc.txt", Prose(112 << 10), "Disk full");
        EXPECT_TRUE(RawRead(dir / "doc.txt") == old);
        EXPECT_TRUE(Entries(dir / "cache/tavrinel").empty());
    });
}

TEST_F(FaultTest, NoDescriptorsLeft) {
    RawWrite(dir / "doc.txt", "old\r\n");
    RunInChild([&] {
        // The same calls once while descriptors remain: UndefinedBehaviorSanitizer
        // needs one the first time it checks a virtual call.
        ExpectReadFails(dir.Path(), "File access denied");
        ExpectSaveFails(dir.Path(), "new", "File access denied");
        int lowest = ::dup(0);
        ASSERT_GE(lowest, 0);
        ::close(lowest);
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        limit.rlim_cur = static_cast<rlim_t>(lowest);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        ExpectReadFails(dir / "doc.txt", "Too many open files");
        ExpectSaveFails(dir / "doc.txt", "new", "Too many open files");
    });
    EXPECT_EQ(RawRead(dir / "doc.txt"), "old\r\n");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});
}

} // namespace
} // namespace files_test

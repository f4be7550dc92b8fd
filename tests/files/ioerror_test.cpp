// Error numbers map to the messages by meaning, never by number.
#include "sandbox.h"

#include "editor/ioerror.h"
#include "editor/textfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>

namespace files_test {
namespace {

TEST(InOutError, MessagesByMeaning) {
    // The first rows share a few texts between several errors; the last five have no text of their
    // own, so their message carries Linux's number, as EBUSY gives "I/O error 16".
    const struct {
        int error;
        const char* message;
    } cases[] = {
        {ENOENT, "File not found"},
        {ENAMETOOLONG, "Invalid filename"},
        {ENOTDIR, "Invalid filename"},
        {ELOOP, "Invalid filename"},
        {EMFILE, "Too many open files"},
        {EACCES, "File access denied"},
        {EPERM, "File access denied"},
        {EROFS, "File access denied"},
        {ENOSPC, "Disk full"},
        {EDQUOT, "Disk full"},
        // EIO is 5 on Linux, the same number as access denied elsewhere.
        {EIO, "I/O error 5"},
        {EBUSY, "I/O error 16"},
        {EXDEV, "I/O error 18"},
        {EINVAL, "I/O error 22"},
        {ESTALE, "I/O error 116"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        editor::InOutError e = editor::InOutError::FromErrno(c.error);
        EXPECT_STREQ(e.what(), c.message);
        // EACCES, EPERM and EROFS all read "File access denied", so the kept number is what still
        // tells them apart.
        EXPECT_EQ(e.SystemError(), c.error);
    }
}

class NameErrors : public ::testing::Test {
protected:
    TempFolder dir;
    editor::EditorState state;
    FakeWindow window;

    // Runs a read and a save of `name` and checks both fail with `message`,
    // leaving the text area and Modified alone.
    void ExpectBoth(const std::string& name, const char* message) {
        window.SetText("kept\r\n");
        // Set beforehand, so that a failed save which cleared the flag would show.
        state.Modified = 1;
        try {
            editor::ReadTextFile(state, window, name);
            // ADD_FAILURE records the failure without leaving the function, so the save below is
            // tried even when the read wrongly succeeds.
            ADD_FAILURE() << "reading " << name << " did not fail";
        } catch (const editor::InOutError& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(window.Text(), "kept\r\n");
        try {
            editor::WriteTextFile(state, window, name);
            ADD_FAILURE() << "saving " << name << " did not fail";
        } catch (const editor::InOutError& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(state.Modified, 1);
    }
};

TEST_F(NameErrors, TooLongName) {
    // Linux file systems commonly allow 255 bytes in one name; 256 is the first length refused,
    // with ENAMETOOLONG.
    ExpectBoth(dir / std::string(256, 'n'), "Invalid filename");
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

TEST_F(NameErrors, FileUsedAsFolder) {
    RawWrite(dir / "plain", "plain");
    // The lookup needs a folder at "plain" but meets a regular file, which gives ENOTDIR.
    ExpectBoth(dir / "plain/inside.txt", "Invalid filename");
    EXPECT_EQ(RawRead(dir / "plain"), "plain");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"plain"});
}

TEST_F(NameErrors, LinkLoop) {
    // A link's target need not exist yet, and a relative one is looked up from the link's own
    // folder: a leads to b, b back to a, until the system gives up with ELOOP.
    ASSERT_EQ(::symlink("b", (dir / "a").c_str()), 0);
    ASSERT_EQ(::symlink("a", (dir / "b").c_str()), 0);
    ExpectBoth(dir / "a", "Invalid filename");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a", "b"}));
}

} // namespace
} // namespace files_test

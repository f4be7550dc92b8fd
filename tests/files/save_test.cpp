// Saving: exact bytes, the old file's mode and owner, links and odd names.
#include "save_fixture.h"

#include "editor/ioerror.h"
#include "editor/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace files_test {
namespace {

using namespace std::string_literals;

// Adds to the fixture a way to read a link's own text, which lets a test tell a link that outlived
// the save from one replaced by a plain file.
class SaveTest : public SaveFixture {
protected:
    std::string LinkTarget(const std::string& name) {
        char buffer[4096];
        // readlink adds no closing zero byte, so the string below is built from the returned
        // count. A plain file or a missing name gives -1 and the text "(not a link)", which no
        // expected target equals.
        ssize_t n = ::readlink(name.c_str(), buffer, sizeof buffer);
        return n < 0 ? "(not a link)" : std::string(buffer, static_cast<std::size_t>(n));
    }
};

// Restores the umask on the way out.
class UmaskScope {
public:
    // umask returns the mask it replaces, so setting the new one and remembering the old is one
    // call. The mask belongs to the whole process and would otherwise carry over into later tests.
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

TEST_F(SaveTest, WritesTheTextByteForByte) {
    // Every byte a text can hold: a byte 0 ends a text where it is given.
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte += static_cast<char>(b);
    std::string large;
    // Whole lines of 18 bytes are added until 3 MiB (3145728) is reached, giving 174763 lines or
    // 3145734 bytes.
    while (large.size() < (3u << 20))
        large += "Lorem ipsum \xE9t\xE9 \r\n";
    // All go to one name, so each text after the first replaces an older file. The empty one comes
    // right after the large one, where any leftover tail would show.
    const std::string texts[] = {everyByte, "no line end"s, "lone\rCR and\nLF"s, large, ""s};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        Save(dir / "doc.txt", text);
        // A missing file equals no text, not even the empty one. Comparing inside EXPECT_TRUE
        // keeps a mismatch from printing megabytes.
        EXPECT_TRUE(RawRead(dir / "doc.txt") == text);
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"doc.txt"});
    }
}

TEST_F(SaveTest, EmptyTextMakesAnEmptyFile) {
    Save(dir / "new.txt", "");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(SaveTest, KeepsTheModeOfAnExistingFile) {
    // 0660 cannot come from creation alone under a common umask: 0660 with 022 taken off is 0640.
    for (mode_t mode : {0600, 0640, 0604, 0755, 0660}) {
        SCOPED_TRACE(mode);
        RawWrite(dir / "doc.txt", "old", mode);
        Save(dir / "doc.txt", "new");
        EXPECT_EQ(ModeOf(dir / "doc.txt"), mode);
    }
}

TEST_F(SaveTest, NewFileGetsTheUmaskMode) {
    // Each expected mode is 0666 without the mask's bits: 027 leaves 0640, and 0133 leaves 0644
    // because 0666 has no execute bits to lose.
    const struct {
        mode_t mask;
        mode_t mode;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}, {0133, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // A name for each mask (022 is 18 in decimal, so "new18") keeps every file new; an
        // existing one would keep its earlier mode.
        std::string name = dir / ("new" + std::to_string(c.mask));
        UmaskScope umaskScope(c.mask);
        Save(name, "text");
        EXPECT_EQ(ModeOf(name), c.mode);
    }
}

TEST_F(SaveTest, KeepsTheOwnerWherePermitted) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    RawWrite(dir / "doc.txt", "old", 0640);
    ASSERT_EQ(::chown((dir / "doc.txt").c_str(), 65534, 65534), 0);
    Save(dir / "doc.txt", "new");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "doc.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // 07777 drops the file type bits: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SaveTest, ReplacesTheTargetOfALinkNotTheLink) {
    RawWrite(dir / "real.txt", "old real", 0640);
    ASSERT_EQ(::symlink("real.txt", (dir / "link.txt").c_str()), 0);
    Save(dir / "link.txt", "through the link");
    EXPECT_EQ(LinkTarget(dir / "link.txt"), "real.txt");
    EXPECT_EQ(RawRead(dir / "real.txt"), "through the link");
    EXPECT_EQ(ModeOf(dir / "real.txt"), 0640u);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"link.txt", "real.txt"}));
}

// Each link's relative target counts from the link's own folder.
TEST_F(SaveTest, FollowsAChainOfRelativeLinks) {
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
    RawWrite(dir / "data/real.txt", "old");
    // outer leads to sub/inner, whose "../data/real.txt" counts from sub and so means
    // data/real.txt. Counted from outer's folder it would point outside the test folder.
    ASSERT_EQ(::symlink("sub/inner", (dir / "outer").c_str()), 0);
    ASSERT_EQ(::symlink("../data/real.txt", (dir / "sub/inner").c_str()), 0);
    Save(dir / "outer", "chained");
    EXPECT_EQ(RawRead(dir / "data/real.txt"), "chained");
    EXPECT_EQ(LinkTarget(dir / "outer"), "sub/inner");
    EXPECT_EQ(LinkTarget(dir / "sub/inner"), "../data/real.txt");
    EXPECT_EQ(Entries(dir / "sub"), std::set<std::string>{"inner"});
    EXPECT_EQ(Entries(dir / "data"), std::set<std::string>{"real.txt"});
}

TEST_F(SaveTest, AbsoluteLink) {
    RawWrite(dir / "real.txt", "old");
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "real.txt").c_str(), (dir / "sub/link").c_str()), 0);
    Save(dir / "sub/link", "absolute");
    EXPECT_EQ(RawRead(dir / "real.txt"), "absolute");
    EXPECT_EQ(LinkTarget(dir / "sub/link"), dir / "real.txt");
}

TEST_F(SaveTest, DanglingLinkGetsItsTargetCreated) {
    // Fixes the mode expected of the created target, 0666 without 022, whatever mask the tests
    // were started with.
    UmaskScope umaskScope(022);
    ASSERT_EQ(::symlink("made.txt", (dir / "dangling").c_str()), 0);
    Save(dir / "dangling", "created");
    EXPECT_EQ(LinkTarget(dir / "dangling"), "made.txt");
    EXPECT_EQ(RawRead(dir / "made.txt"), "created");
    EXPECT_EQ(ModeOf(dir / "made.txt"), 0644u);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"dangling", "made.txt"}));
}

// A bare name and a bare link target both mean the current folder.
TEST_F(SaveTest, RelativeNames) {
    RawWrite(dir / "real.txt", "old");
    ASSERT_EQ(::symlink("real.txt", (dir / "link").c_str()), 0);
    // chdir moves the whole process, so it is kept to the child and later tests stay where they
    // were.
    RunInChild([&] {
        ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
        Save("link", "via link");
        EXPECT_EQ(RawRead("real.txt"), "via link");
        Save("plain.txt", "plain");
        EXPECT_EQ(RawRead("plain.txt"), "plain");
        // Emptied so that the text compared below must come from the read, which ends the
        // unfinished last line with "\r\n" although the file has none.
        window.SetText({});
        editor::ReadTextFile(state, window, "link");
        EXPECT_EQ(window.Text(), "via link\r\n");
        EXPECT_EQ(Entries("."), (std::set<std::string>{"link", "plain.txt", "real.txt"}));
    });
}

TEST_F(SaveTest, NamesThatAreNotUtf8) {
    // Stray lead bytes, a lone continuation byte (\x80), bytes UTF-8 never uses (\xFF, \xFE) and a
    // control character.
    const std::string names[] = {"caf\xE9.txt", "\xFF\xFE", "a\x80z", "\xC3(", "\xE9t\xE9\x1B"};
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        Save(dir / name, "bytes of " + name);
        EXPECT_EQ(RawRead(dir / name), "bytes of " + name);
        window.SetText({});
        editor::ReadTextFile(state, window, dir / name);
        EXPECT_EQ(window.Text(), "bytes of " + name + "\r\n");
    }
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>(std::begin(names), std::end(names)));
}

// The temporary file's name must fit the folder even when the file's does
// only just.
TEST_F(SaveTest, LongestPossibleName) {
    // 255 bytes is the usual Linux limit for one name, so a temporary name made by adding even one
    // character to it would be refused.
    const std::string name = dir / std::string(255, 'L');
    RawWrite(name, "old", 0640);
    Save(name, "new");
    EXPECT_EQ(RawRead(name), "new");
    EXPECT_EQ(ModeOf(name), 0640u);
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{std::string(255, 'L')});
}

TEST_F(SaveTest, MissingFolder) {
    window.SetText("text");
    state.Modified = 1;
    try {
        // Called without RunCommand, so the exception itself reaches the test. The mark must stay
        // 1, as the text is still unsaved, and the missing folder must not be created.
        editor::WriteTextFile(state, window, dir / "nowhere/doc.txt");
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const editor::InOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    EXPECT_EQ(state.Modified, 1);
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

} // namespace
} // namespace files_test

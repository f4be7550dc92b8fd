// The emergency copy of an unsaved text: where it goes, that it never
// replaces a file, that only the user may read it.
#include "sandbox.h"

#include "editor/emergency.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace filestest {
namespace {

std::string EveryByte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes + "\r\n\r\r\n";
}

TEST(EmergencyCopyTest, BesideTheFileNumberedWhenTaken) {
    ScratchDir dir;
    ScratchDir home;
    const std::string doc = dir / "doc.txt";
    RawWrite(dir / "doc.txt.save", "an older copy");
    RawWrite(dir / "doc.txt.save.1", "another");
    const mode_t mask = ::umask(0);
    const std::string name = editor::WriteEmergencyCopy(EveryByte(), doc, home.Path());
    ::umask(mask);
    EXPECT_EQ(name, dir / "doc.txt.save.2");
    EXPECT_TRUE(RawRead(name) == EveryByte());
    EXPECT_EQ(ModeOf(name), 0600u);
    EXPECT_EQ(RawRead(dir / "doc.txt.save"), "an older copy");
    EXPECT_EQ(RawRead(dir / "doc.txt.save.1"), "another");
    EXPECT_TRUE(Entries(home.Path()).empty());
}

TEST(EmergencyCopyTest, HomeFolderWithoutAName) {
    ScratchDir home;
    const std::string name = editor::WriteEmergencyCopy("typed", "", home.Path() + "/");
    EXPECT_EQ(name, home / "tavrinel.save");
    EXPECT_EQ(RawRead(name), "typed");
    EXPECT_EQ(editor::WriteEmergencyCopy("", "", home.Path()), home / "tavrinel.save.1");
    EXPECT_EQ(RawRead(home / "tavrinel.save.1"), "");
}

// A folder the user may not write to sends the copy home; with no home
// either there is none, and nothing is left half-written.
TEST(EmergencyCopyTest, FolderThatRefuses) {
    ScratchDir dir;
    ScratchDir home;
    ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(home.Path().c_str(), 0777), 0);
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        EXPECT_EQ(editor::WriteEmergencyCopy("text", dir / "closed/doc.txt", home.Path()),
                  home / "tavrinel.save");
        EXPECT_EQ(editor::WriteEmergencyCopy("text", dir / "closed/doc.txt", dir / "closed"), "");
        EXPECT_EQ(editor::WriteEmergencyCopy("text", "", ""), "");
    });
    EXPECT_EQ(RawRead(home / "tavrinel.save"), "text");
    EXPECT_TRUE(Entries(dir / "closed").empty());
}

TEST(EmergencyCopyTest, HomeFolderFromTheEnvironment) {
    const char* saved = std::getenv("HOME");
    const std::string before = saved ? saved : "";
    ::setenv("HOME", "/some/home", 1);
    EXPECT_EQ(editor::HomeFolder(), "/some/home");
    ::unsetenv("HOME");
    EXPECT_FALSE(editor::HomeFolder().empty());
    if (saved)
        ::setenv("HOME", before.c_str(), 1);
}

} // namespace
} // namespace filestest

// The emergency copy of an unsaved text: where it goes, that it never
// replaces a file, that only the user may read it.
#include "sandbox.h"

#include "editor/emergency.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace files_test {
namespace {

std::string EveryByte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes + "\r\n\r\r\n";
}

TEST(EmergencyCopyTest, BesideTheFileNumberedWhenTaken) {
    TempFolder dir;
    TempFolder home;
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
    TempFolder home;
    const std::string name = editor::WriteEmergencyCopy("typed", "", home.Path() + "/");
    EXPECT_EQ(name, home / "tavrinel.save");
    EXPECT_EQ(RawRead(name), "typed");
    EXPECT_EQ(editor::WriteEmergencyCopy("", "", home.Path()), home / "tavrinel.save.1");
    EXPECT_EQ(RawRead(home / "tavrinel.save.1"), "");
}

// Each folder that refuses sends the copy on to the next: the file's, the
// home, the runtime folder, the temporary folder; with none left there is no
// copy, and nothing is left half-written anywhere. As nobody, so that the
// closed folders are closed.
TEST(EmergencyCopyTest, FoldersThatRefuseSendTheCopyOn) {
    TempFolder dir;
    for (const char* folder : {"closed", "home", "runtime", "tmp"}) {
        ASSERT_EQ(::mkdir((dir / folder).c_str(), 0777), 0);
        ASSERT_EQ(::chmod((dir / folder).c_str(), 0777), 0);
    }
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0555), 0);
    const std::string closed = dir / "closed";
    struct Case {
        const char* what;
        std::string home, runtime, temporary;
        std::string expectedFolder; // empty: no copy
        const char* expectedName;
    };
    const std::string shared = "tavrinel-unsaved-";
    const Case cases[] = {
        {"home", dir / "home", dir / "runtime", dir / "tmp", dir / "home", "tavrinel.save"},
        {"runtime folder", closed, dir / "runtime", dir / "tmp", dir / "runtime", nullptr},
        {"temporary folder", closed, closed, dir / "tmp", dir / "tmp", nullptr},
        {"no home, no runtime folder", "", "", dir / "tmp", dir / "tmp", nullptr},
        {"nowhere", closed, closed, closed, "", nullptr},
    };
    RunInChild([&] {
        BecomeUnprivileged(dir.Path());
        const std::string pidName = shared + std::to_string(::getpid()) + ".save";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.runtime.empty())
                ::unsetenv("XDG_RUNTIME_DIR");
            else
                ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
            ::setenv("TMPDIR", c.temporary.c_str(), 1);
            const std::string name =
                editor::WriteEmergencyCopy(EveryByte(), dir / "closed/doc.txt", c.home);
            if (c.expectedFolder.empty()) {
                EXPECT_EQ(name, "");
                continue;
            }
            EXPECT_EQ(name, c.expectedFolder + "/" + (c.expectedName ? c.expectedName : pidName));
            EXPECT_TRUE(RawRead(name) == EveryByte());
            EXPECT_EQ(ModeOf(name), 0600u);
            ::unlink(name.c_str());
        }
    });
    for (const char* folder : {"closed", "home", "runtime", "tmp"})
        EXPECT_TRUE(Entries(dir / folder).empty()) << folder;
}

// In a folder that everyone may write to, a name another user took, even a
// link planted there, is passed over, never written through.
TEST(EmergencyCopyTest, SharedFolderNeverWritesThroughAPlantedName) {
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    TempFolder elsewhere;
    const std::string victim = elsewhere / "victim.txt";
    RawWrite(victim, "the user's own");
    RunInChild([&] {
        ::setenv("TMPDIR", dir.Path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        const std::string stem = dir / ("tavrinel-unsaved-" + std::to_string(::getpid()) + ".save");
        ASSERT_EQ(::symlink(victim.c_str(), stem.c_str()), 0);
        EXPECT_EQ(editor::WriteEmergencyCopy("text", "", ""), stem + ".1");
        EXPECT_EQ(RawRead(stem + ".1"), "text");
    });
    EXPECT_EQ(RawRead(victim), "the user's own");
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
} // namespace files_test

// The scratch file of an Encrypt or Decrypt whose result does not fit in
// memory, on real file systems: a full disk says "Disk full." and leaves the
// text; a folder that refuses it, or has no room, sends it to the temporary
// folder; nothing is left behind.
#include "sandbox.h"

#include "cipher/message.h"
#include "editor/coding.h"
#include "editor/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace files_test {
namespace {

std::string Lines(std::size_t size) {
    std::string text;
    while (text.size() < size)
        text += "A line the scratch file holds twice as digits\r\n";
    text.resize(size);
    return text;
}

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* was = std::getenv("TMPDIR"))
            temporary = was;
        editor::TheCodingLimits() = {0, 64 << 10};
        ::mkdir((dir / "open").c_str(), 0700);
        ::mkdir((dir / "temporary").c_str(), 0700);
        ::setenv("TMPDIR", (dir / "temporary").c_str(), 1);
        state.CurrentFileName = dir / "open/doc.txt";
    }
    void TearDown() override {
        editor::TheCodingLimits() = {};
        if (temporary)
            ::setenv("TMPDIR", temporary->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Runs `command` as the window does, over `text` with the password "pw".
    bool Run(void (*command)(editor::EditorState&, editor::WindowOperations&),
             const std::string& text) {
        window.SetText(text);
        window.SetPasswordText("pw");
        state.Password = "pw";
        state.Modified = 0;
        window.errors.clear();
        return editor::RunCommand(window, [&] { command(state, window); });
    }

    // Both commands fail with `message`, the text and the folders as they were.
    void ExpectBothFail(const std::string& message) {
        const std::string text = Lines(200 << 10);
        const std::string encrypted = cipher::EncryptMessage("pw", Lines(300 << 10));
        for (const bool encrypting : {true, false}) {
            const std::string& before = encrypting ? text : encrypted;
            EXPECT_FALSE(Run(encrypting ? editor::Encrypt1Click : editor::Decrypting1Click, before))
                << (encrypting ? "Encrypt" : "Decrypt");
            EXPECT_EQ(window.errors, std::vector<std::string>{message});
            EXPECT_TRUE(window.Text() == before);
            EXPECT_EQ(window.passwordField, "pw");
            EXPECT_EQ(state.Modified, 0);
            EXPECT_EQ(Entries(dir / "open"), std::set<std::string>{});
            EXPECT_EQ(Entries(dir / "temporary"), std::set<std::string>{});
        }
    }

    // Both commands go through, the text encrypted and back.
    void ExpectBothWork() {
        const std::string text = Lines(200 << 10);
        EXPECT_TRUE(Run(editor::Encrypt1Click, text));
        EXPECT_EQ(window.errors, std::vector<std::string>{});
        EXPECT_TRUE(window.Text() == cipher::EncryptMessage("pw", text));
        EXPECT_TRUE(Run(editor::Decrypting1Click, window.Text()));
        EXPECT_EQ(window.errors, std::vector<std::string>{});
        EXPECT_TRUE(window.Text() == text);
        EXPECT_EQ(Entries(dir / "temporary"), std::set<std::string>{});
    }

    std::optional<std::string> temporary;
    TempFolder dir;
    editor::EditorState state;
    FakeWindow window;
};

TEST_F(ScratchTest, AFullDiskEverywhereSaysSoAndKeepsTheText) {
    RunInChild([&] {
        EnterPrivateMounts();
        MountTmpfs(dir / "open", 256 << 10);
        MountTmpfs(dir / "temporary", 256 << 10);
        ExpectBothFail("Disk full.");
        // The failed attempts gave their room back.
        EXPECT_TRUE(Run(editor::Encrypt1Click, Lines(100 << 10)));
        EXPECT_TRUE(window.Text() == cipher::EncryptMessage("pw", Lines(100 << 10)));
    });
}

TEST_F(ScratchTest, AFolderWithoutRoomOrWritingSendsItToTheTemporaryFolder) {
    RunInChild([&] {
        EnterPrivateMounts();
        MountTmpfs(dir / "open", 256 << 10);
        ExpectBothWork();
        // The text maps a file the folder held, through no writer.
        RemountReadOnly(dir / "open");
        ExpectBothWork();
    });
}

TEST_F(ScratchTest, NoFolderAnywhereSaysWhy) {
    ::setenv("TMPDIR", (dir / "no such folder").c_str(), 1);
    state.CurrentFileName = dir / "neither/doc.txt";
    ExpectBothFail("File not found.");
}

} // namespace
} // namespace files_test

// Encrypt and Decrypt whose result does not fit the room, made in a scratch
// file: the golden messages and their texts with slice edges and piece
// edges everywhere (a pair split between two slices, an odd last digit),
// through the commands and the undo step's remake; a Cancel leaves the text
// and no file; the file's place, mode and lack of a name.
#include "editor_fixture.h"

#include "editor/coding.h"
#include "tests/support/golden.h"
#include "tests/support/long_text.h"

#include "cipher/message.h"
#include "textmodel/textbuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace editor_test {
namespace {

using support::Golden;
using support::GoldenVectors;

// What a file holds, read through its descriptor.
std::string Contents(const editor::ScratchResult& scratch) {
    struct stat st {};
    EXPECT_EQ(::fstat(scratch.file.Fd(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), scratch.size);
    std::string bytes(scratch.size, '-');
    EXPECT_EQ(::pread(scratch.file.Fd(), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// What a block holds, in its run or in pieces over a mapping.
std::string BytesOf(const textmodel::Block& block) {
    std::string bytes;
    for (const std::string_view piece : textmodel::PiecesOfBlock(block))
        bytes.append(piece);
    return bytes;
}

// Where a descriptor's file is, as the system names it.
std::string PathOf(int fd) {
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The process's descriptors of files no name leads to any more.
int UnnamedFilesOpen() {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(fds))
        if (entry->d_name[0] != '.')
            count += PathOf(std::atoi(entry->d_name)).ends_with(" (deleted)");
    ::closedir(fds);
    return count;
}

// `bytes` as three pieces, cut at `first` and `second`.
struct Cut {
    std::string_view views[3];
    textmodel::Pieces pieces;
    Cut(std::string_view bytes, std::size_t first, std::size_t second)
        : views{bytes.substr(0, first), bytes.substr(first, second - first), bytes.substr(second)},
          pieces(views, 3) {}
};

// Cuts of a run of `size` bytes: none, at the edges, at odd places.
std::vector<std::pair<std::size_t, std::size_t>> CutsOf(std::size_t size) {
    std::vector<std::pair<std::size_t, std::size_t>> cuts{{0, 0}, {0, size}, {size, size}};
    if (size >= 3)
        cuts.push_back({1, size - 1});
    if (size >= 8)
        cuts.push_back({size / 2 | 1, size / 2 + 3});
    return cuts;
}

// The scratch road's slices of output: one byte (a pair split at every
// edge), a few, larger than any vector.
const std::size_t Slices[] = {1, 2, 3, 7, 64, 4096};

class ScratchCodingTest : public EditorTest {
protected:
    void TearDown() override {
        editor::TheCodingLimits() = {};
        EditorTest::TearDown();
    }
    // Every result takes the scratch road, in slices of `slice` bytes.
    static void ForceScratch(std::size_t slice) { editor::TheCodingLimits() = {0, slice}; }
    editor::CodingRoad Road() const { return {dir / "doc.txt"}; }
};

TEST_F(ScratchCodingTest, MessagesAreTheGoldenOnesAtEverySliceAndPieceEdge) {
    for (const Golden& g : GoldenVectors()) {
        for (const std::size_t slice : Slices) {
            for (const auto& [first, second] : CutsOf(g.text.size())) {
                SCOPED_TRACE(std::string(g.name) + ", slices of " + std::to_string(slice) +
                             ", cut at " + std::to_string(first) + " and " +
                             std::to_string(second));
                const Cut text(g.text, first, second);
                std::uint8_t step = 1;
                const editor::ScratchResult scratch =
                    editor::MessageToScratch(g.password, text.pieces, step, Road(), slice);
                EXPECT_EQ(Contents(scratch), g.message);
                EXPECT_EQ(step, (g.password.size() + 1 + g.text.size()) % 4 + 1);
            }
        }
    }
}

TEST_F(ScratchCodingTest, TextsComeBackAtEverySliceAndPieceEdge) {
    for (const Golden& g : GoldenVectors()) {
        // A stray last digit carries nothing, whichever slice it ends.
        for (const std::string& message : {g.message, g.message + "7"}) {
            for (const std::size_t slice : Slices) {
                for (const auto& [first, second] : CutsOf(message.size())) {
                    SCOPED_TRACE(std::string(g.name) + ", " + std::to_string(message.size()) +
                                 " digits, slices of " + std::to_string(slice) + ", cut at " +
                                 std::to_string(first) + " and " + std::to_string(second));
                    const Cut digits(message, first, second);
                    cipher::Decoder decoder(g.password);
                    ASSERT_TRUE(editor::CheckPassword(decoder, digits.pieces));
                    const editor::ScratchResult scratch =
                        editor::TextToScratch(decoder, digits.pieces, Road(), slice);
                    EXPECT_EQ(Contents(scratch), g.text);
                    EXPECT_EQ(decoder.Step(), (g.password.size() + 1 + g.text.size()) % 4 + 1);
                }
            }
        }
    }
}

TEST_F(ScratchCodingTest, EncryptAndDecryptTakeTheScratchRoadWhenMemoryIsShort) {
    ForceScratch(3);
    for (const Golden& g : GoldenVectors()) {
        // The text area holds a text up to its first NUL.
        if (g.text.empty() || g.text.find('\0') != std::string::npos)
            continue;
        SCOPED_TRACE(g.name);
        ShowDocument(dir / "doc.txt", g.text);
        window.SetPasswordText(g.password);
        window.ClearRecords();

        ASSERT_TRUE(Run(editor::Encrypt1Click));
        EXPECT_EQ(window.Text(), g.message);
        EXPECT_EQ(window.lastReplacementUndoable, true);
        EXPECT_EQ(window.passwordField, "");
        EXPECT_EQ(state.Modified, 1);
        EXPECT_EQ(state.RotationStep, (g.password.size() + 1 + g.text.size()) % 4 + 1);

        window.SetPasswordText(g.password);
        window.ClearRecords();
        ASSERT_TRUE(Run(editor::Decrypting1Click));
        EXPECT_EQ(window.Text(), g.text);
        EXPECT_EQ(window.lastReplacementUndoable, true);
        EXPECT_EQ(state.PasswordOk, 1);
    }
    // The text and its steps hold their scratch files, and let them go.
    EXPECT_GT(UnnamedFilesOpen(), 0);
    window.SetMemoText("");
    EXPECT_EQ(UnnamedFilesOpen(), 0);
}

TEST_F(ScratchCodingTest, UndoMakesTheOtherSideAgainThroughTheScratchRoad) {
    ForceScratch(5);
    const Golden& g = GoldenVectors().back();
    const auto remake = editor::EncryptionRemake(g.password, dir / "doc.txt");
    EXPECT_EQ(BytesOf(remake->Back(textmodel::Pieces(g.message))), g.text);
    EXPECT_EQ(BytesOf(remake->Forth(textmodel::Pieces(g.text))), g.message);
}

TEST_F(ScratchCodingTest, CancelLeavesTheTextAndNoFile) {
    ForceScratch(std::size_t(1) << 20);
    const std::string text = support::SeveralSlicesOfText();
    const std::string message = cipher::EncryptMessage("pw", text);
    const struct {
        Command command;
        const std::string& before;
    } cases[] = {{editor::Encrypt1Click, text}, {editor::Decrypting1Click, message}};
    for (const auto& c : cases) {
        ShowDocument(dir / "doc.txt", c.before);
        window.SetPasswordText("pw");
        window.ClearRecords();
        const auto entries = support::Entries(dir.Path());
        window.stopAtReport = 1;

        EXPECT_FALSE(Run(c.command));

        EXPECT_EQ(window.reports.size(), 1u);
        EXPECT_TRUE(window.errors.empty());
        EXPECT_TRUE(window.Text() == c.before) << "the text changed";
        EXPECT_EQ(window.lastReplacementUndoable, std::nullopt);
        EXPECT_EQ(window.passwordField, "pw");
        EXPECT_EQ(state.Modified, 0);
        EXPECT_EQ(UnnamedFilesOpen(), 0);
        EXPECT_EQ(support::Entries(dir.Path()), entries);
    }
}

TEST_F(ScratchCodingTest, TheFileIsTheUsersAloneBesideTheOpenFileElseInTheTemporaryFolder) {
    const support::TempFolder temporary;
    const char* was = std::getenv("TMPDIR");
    const std::string saved = was ? was : "";
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    const struct {
        std::string nearName;
        std::string folder;
    } cases[] = {
        {dir / "doc.txt", dir.Path()},
        {"", temporary.Path()},
        {dir / "no such folder/doc.txt", temporary.Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nearName);
        std::uint8_t step = 1;
        const editor::ScratchResult scratch =
            editor::MessageToScratch("pw", textmodel::Pieces("text"), step, {c.nearName}, 64);
        struct stat st {};
        ASSERT_EQ(::fstat(scratch.file.Fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_nlink, 0u) << "a name leads to it";
        EXPECT_TRUE(PathOf(scratch.file.Fd()).starts_with(c.folder + "/"))
            << PathOf(scratch.file.Fd());
        EXPECT_EQ(support::Entries(c.folder), std::set<std::string>{});
    }
    if (was)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
} // namespace editor_test

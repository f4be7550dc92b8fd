// The reader's line rules, through SplitLines and through real files.
#include "sandbox.h"

#include "editor/ioerror.h"
#include "editor/textfile.h"
#include "editor/work.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace files_test {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// One row feeds both the SplitLines tests and the ReadTextFile tests: `file` is the raw input and
// `text` what must come out. Some literals in the table are split after an \x escape, because a
// hex escape takes every hex digit that follows: "\x1Acd" would be read as one character.
struct LineCase {
    const char* what;
    std::string file;
    std::string text;
};

// Every literal carries its exact bytes, NULs included.
const LineCase lineCases[] = {
    {"empty file", ""s, ""s},
    {"last line without line end", "abc"s, "abc\r\n"s},
    {"CR LF", "abc\r\n"s, "abc\r\n"s},
    {"lone CR ends a line", "a\rb"s, "a\r\nb\r\n"s},
    {"trailing lone CR", "a\r"s, "a\r\n"s},
    {"lone LF is a character", "a\nb\r\n"s, "a\nb\r\n"s},
    {"LF alone", "\n"s, "\n\r\n"s},
    {"LF after CR LF starts the next line", "a\r\n\nb"s, "a\r\n\nb\r\n"s},
    {"LF CR", "a\n\rb"s, "a\n\r\nb\r\n"s},
    {"only a line end", "\r\n"s, "\r\n"s},
    {"CR then CR LF", "A\r\r\nB"s, "A\r\n\r\nB\r\n"s},
    {"empty lines", "\r\r\n\r"s, "\r\n\r\n\r\n"s},
    {"Ctrl+Z ends the file mid-line",
     "ab\x1A"s
     "cd\r\n"s,
     "ab\r\n"s},
    {"Ctrl+Z at the start",
     "\x1A"s
     "abc\r\n"s,
     ""s},
    {"Ctrl+Z after a line end",
     "ab\r\n\x1A"s
     "cd"s,
     "ab\r\n"s},
    {"Ctrl+Z between CR and LF", "ab\r\x1A\n"s, "ab\r\n"s},
    {"NUL drops the rest of its line and its line end", "a\0b\r\nc\r\n"s, "ac\r\n"s},
    {"NUL at the start of a line", "\0xyz\r\nq"s, "q\r\n"s},
    {"NUL in the last line", "ab\r\ncd\0ef"s, "ab\r\ncd"s},
    {"NUL right before CR", "a\0\rb"s, "ab\r\n"s},
    {"NUL after a lone LF", "a\n\0\r\nb\r\n"s, "a\nb\r\n"s},
    {"two NULs in one line", "a\0b\0c\rd"s, "ad\r\n"s},
    {"NUL alone", "\0"s, ""s},
    {"NUL then Ctrl+Z",
     "a\0b\x1A"s
     "c"s,
     "a"s},
    {"Ctrl+Z then NUL", "a\x1A\0"s, "a\r\n"s},
    {"8-bit bytes", "caf\xE9 \xC0\xFF\x80\r\n"s, "caf\xE9 \xC0\xFF\x80\r\n"s},
};

TEST(SplitLines, FollowsTheLineRules) {
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.what);
        // A fresh string for each case, since SplitLines appends to what it is given.
        std::string text;
        editor::SplitLines(c.file, text);
        EXPECT_EQ(text, c.text);
    }
}

// Long texts are scanned in blocks and copied in slices of a fixed size; the
// rules must hold wherever their bytes fall against those edges. Whole lines
// in front shift each case across them without changing what it gives.
std::vector<std::size_t> EdgeOffsets() {
    // Each edge gives 20 offsets, from 18 bytes before it to one byte after. For 64 that is 46 to
    // 65, so a short case begins before, on and just past the edge. The smallest edge is 64, so
    // the unsigned subtraction cannot wrap.
    std::vector<std::size_t> offsets;
    for (std::size_t edge : {std::size_t(64), std::size_t(32) << 10, std::size_t(64) << 10}) {
        for (std::size_t back = 0; back <= 18; ++back)
            offsets.push_back(edge - back);
        offsets.push_back(edge + 1);
    }
    return offsets;
}

// One line of exactly `size` bytes, its CR LF included: 46 gives 44 x's and the line end. `size`
// must be at least 2, or the index of the CR wraps around. Ending in a full CR LF keeps a case
// that starts with LF on a line of its own.
std::string LinesOfSize(std::size_t size) {
    std::string lines(size, 'x');
    lines[size - 2] = '\r';
    lines[size - 1] = '\n';
    return lines;
}

// The rules as stretches of the file's bytes and line ends of the reader's
// own, for a text kept in a mapping.
std::string FromStretches(const std::string& file,
                          const std::vector<textmodel::Stretch>& stretches) {
    std::string text;
    for (const textmodel::Stretch& s : stretches)
        text += s.from == textmodel::Stretch::LineEnd ? "\r\n"s : file.substr(s.from, s.size);
    return text;
}

// Both readers, wherever the cases fall against the blocks and slices; the
// lines in front are one stretch with whatever follows them as it is.
TEST(SplitLines, RulesHoldAtBlockAndSliceEdges) {
    for (std::size_t offset : EdgeOffsets()) {
        const std::string front = LinesOfSize(offset);
        for (const LineCase& c : lineCases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(offset));
            const std::string file = front + c.file;
            std::string text;
            editor::SplitLines(file, text);
            EXPECT_TRUE(text == front + c.text);
            const auto stretches = editor::LineStretches(file, 64, nullptr);
            ASSERT_TRUE(stretches);
            EXPECT_TRUE(FromStretches(file, *stretches) == front + c.text);
            EXPECT_LE(stretches->size(), 8u);
        }
    }
}

// A large file is looked through in slices on several threads: a byte the
// rules change, or a CR LF, on either side of a slice's edge.
TEST(SplitLines, StretchesHoldAtTheEdgesOfSlicesLookedThroughAtOnce) {
    const std::string lines = LinesOfSize(3 * editor::WorkSlice + 4);
    for (const std::size_t at :
         {editor::WorkSlice - 1, editor::WorkSlice, 2 * editor::WorkSlice + 1}) {
        for (const std::string_view bytes : {"\r"sv, "\r\n"sv, "\0"sv, "\x1A"sv, "\r\0"sv}) {
            SCOPED_TRACE(std::to_string(at) + " " + std::to_string(bytes[0]));
            std::string file = lines;
            file.replace(at, bytes.size(), bytes);
            std::string text;
            editor::SplitLines(file, text);
            const auto stretches = editor::LineStretches(file, 64, nullptr);
            ASSERT_TRUE(stretches);
            EXPECT_TRUE(FromStretches(file, *stretches) == text);
        }
    }
}

// A file of more stretches than asked gives none.
TEST(SplitLines, NoStretchesBeyondTheMostAsked) {
    const std::string lone = "a\rb\rc\rd\re"s;
    EXPECT_FALSE(editor::LineStretches(lone, 9, nullptr));
    const auto enough = editor::LineStretches(lone, 10, nullptr);
    ASSERT_TRUE(enough);
    EXPECT_EQ(FromStretches(lone, *enough), "a\r\nb\r\nc\r\nd\r\ne\r\n"s);
}

// The text already there ends in a NUL. The rule that a NUL drops the rest of its line holds for
// the bytes being split only, so the new lines must follow it untouched.
TEST(SplitLines, AppendsToWhatIsThere) {
    std::string text = "kept\0"s;
    editor::SplitLines("a\rb"s, text);
    EXPECT_EQ(text, "kept\0a\r\nb\r\n"s);
}

TEST(SplitLines, EveryOrdinaryByteStaysInItsLine) {
    std::string line;
    // An int counter, because an unsigned char could never reach 256 and the loop would not end.
    // Starting at 1 leaves out NUL; 26 is Ctrl+Z and 13 is CR. The other 253 bytes, LF among them,
    // must stay in one line.
    for (int b = 1; b < 256; ++b) {
        if (b != 26 && b != 13)
            line += static_cast<char>(b);
    }
    std::string text;
    editor::SplitLines(line, text);
    EXPECT_EQ(text, line + "\r\n");
}

// Each test gets a new folder, state and window, but the loops inside a test share them from case
// to case.
class ReadTextFileTest : public ::testing::Test {
protected:
    TempFolder dir;
    editor::EditorState state;
    FakeWindow window;
};

TEST_F(ReadTextFileTest, FollowsTheLineRulesOnRealFiles) {
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.what);
        RawWrite(dir / "case.txt", c.file);
        window.SetText("previous");
        editor::ReadTextFile(state, window, dir / "case.txt");
        EXPECT_EQ(window.Text(), c.text);
    }
}

TEST_F(ReadTextFileTest, RulesHoldAtBlockEdges) {
    for (std::size_t offset : EdgeOffsets()) {
        const std::string front = LinesOfSize(offset);
        for (const LineCase& c : lineCases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(offset));
            RawWrite(dir / "case.txt", front + c.file);
            editor::ReadTextFile(state, window, dir / "case.txt");
            EXPECT_TRUE(window.Text() == front + c.text);
        }
    }
}

TEST_F(ReadTextFileTest, HugeLine) {
    std::string line(24u << 20, 'x');
    line[12345] = '\n';
    line[line.size() - 1] = '\xE9';
    RawWrite(dir / "huge.txt", line);
    editor::ReadTextFile(state, window, dir / "huge.txt");
    ASSERT_EQ(window.Text().size(), line.size() + 2);
    EXPECT_TRUE(window.Text() == line + "\r\n");
}

// /proc files claim size 0 yet have content: the reader must not trust st_size.
TEST_F(ReadTextFileTest, FileLargerThanItsStatedSize) {
    editor::ReadTextFile(state, window, "/proc/self/status");
    EXPECT_TRUE(window.Text().starts_with("Name:")) << window.Text().substr(0, 40);
    EXPECT_TRUE(window.Text().ends_with("\n\r\n"));
}

TEST_F(ReadTextFileTest, MissingNameGivesAnEmptyText) {
    window.SetText("old text\r\n");
    editor::ReadTextFile(state, window, dir / "new.txt");
    EXPECT_EQ(window.Text(), "");
    EXPECT_EQ(window.setCount, 1);
    EXPECT_TRUE(Entries(dir.Path()).empty()) << "reading must not create the file";
}

// Saving and opening again gives the text back, with CR LF added after a last
// line that had none.
TEST_F(ReadTextFileTest, SavedTextReadsBack) {
    const struct {
        std::string text;
        std::string reread;
    } cases[] = {
        {""s, ""s},
        {"abc"s, "abc\r\n"s},
        {"abc\r\n"s, "abc\r\n"s},
        {"one\r\ntwo"s, "one\r\ntwo\r\n"s},
        {"\r\n\r\n"s, "\r\n\r\n"s},
        {"lf\n"s, "lf\n\r\n"s},
        {"Gr\xFC\xDF"
         "e \x80 \x93quoted\x94\r\n\xE0 la fin"s,
         "Gr\xFC\xDF"
         "e \x80 \x93quoted\x94\r\n\xE0 la fin\r\n"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        window.SetText(c.text);
        state.Modified = 1;
        editor::WriteTextFile(state, window, dir / "round.txt");
        EXPECT_EQ(state.Modified, 0);
        EXPECT_EQ(RawRead(dir / "round.txt"), c.text);
        window.SetText("something else");
        editor::ReadTextFile(state, window, dir / "round.txt");
        EXPECT_EQ(window.Text(), c.reread);
    }
}

} // namespace
} // namespace files_test

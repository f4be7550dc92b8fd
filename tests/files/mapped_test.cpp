// Texts over a file's mapping: Open maps a large file and reads it where it
// lies; the file shrinking under the mapping (a real truncate) leaves the
// program alive, what was lost reading as zeros, told once, every typed
// piece kept; Save, Save as, the in-place road (which writes over the very
// file the text maps) and the emergency copy write a text of mapped and
// typed pieces byte for byte.
#include "sandbox.h"

#include "editor/emergency.h"
#include "editor/filelayer.h"
#include "editor/inplaceroad.h"
#include "editor/textfile.h"
#include "os/mapping.h"
#include "textmodel/textbuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace files_test {
namespace {

// Lines of every length up to 97, every byte 1 to 255 but a lone CR among them.
std::string Prose(std::size_t size) {
    std::string text;
    text.reserve(size + 100);
    for (std::size_t line = 0; text.size() < size; ++line) {
        for (std::size_t i = 0; i < line % 97; ++i) {
            char c = static_cast<char>(1 + (line * 31 + i) % 255);
            text += c == '\r' || c == 26 ? 'r' : c;
        }
        text += "\r\n";
    }
    text.resize(size - size % 2);
    if (text.size() >= 2) {
        text[text.size() - 2] = '\r';
        text.back() = '\n';
    }
    return text;
}

std::string Whole(const textmodel::Pieces& pieces) {
    std::string text;
    for (const std::string_view piece : pieces)
        text.append(piece);
    return text;
}

// A text that maps `name`, as Open makes it.
struct MappedText {
    textmodel::TextBuffer buffer;
    explicit MappedText(const std::string& name) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        auto mapping = os::Mapping::Map(fd, static_cast<std::size_t>(st.st_size));
        ::close(fd); // the mapping keeps the file
        EXPECT_NE(mapping, nullptr);
        buffer.Adopt(
            textmodel::MappedText(std::move(mapping), static_cast<std::size_t>(st.st_size)));
    }
};

// Whether `p` lies where this process maps the file `name`.
bool InMappingOf(const char* p, const std::string& name) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (!line.ends_with(name))
            continue;
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && at >= from && at < to)
            return true;
    }
    return false;
}

// Open maps files from MapFrom on, whatever the room, while it lives.
struct MapAlways {
    MapAlways() { editor::MapAlwaysFrom() = editor::MapFrom; }
    ~MapAlways() { editor::MapAlwaysFrom() = SIZE_MAX; }
};

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(MappedTest, OpenMapsALargeFileWithoutACopy) {
    const MapAlways mapAlways;
    TempFolder dir;
    const std::string name = dir / "large.txt";
    const std::string text = Prose(editor::MapFrom + 12345);
    RawWrite(name, text);
    editor::EditorState state;
    FakeWindow window;
    editor::ReadTextFile(state, window, name);
    EXPECT_EQ(window.Text(), text);
    ASSERT_EQ(window.Memo().Pieces().Count(), 1u);
    EXPECT_TRUE(InMappingOf(window.Memo().Pieces()[0].data(), name));
    // Without its last line end, and cut by Ctrl+Z: the line rules as ever.
    RawWrite(name, text.substr(0, text.size() - 2));
    editor::ReadTextFile(state, window, name);
    EXPECT_EQ(window.Text(), text);
    std::string cut = text;
    cut[editor::MapFrom + 7] = 26;
    RawWrite(name, cut);
    editor::ReadTextFile(state, window, name);
    std::string expected = text.substr(0, editor::MapFrom + 7);
    if (!expected.ends_with("\r\n"))
        expected += "\r\n";
    EXPECT_EQ(window.Text(), expected);
}

// Bytes the line rules change (a lone CR, a NUL cutting its line, Ctrl+Z)
// leave the rest of the text in the mapping, in stretches between them;
// only a file of very many of them is copied.
TEST(MappedTest, BytesTheRulesChangeLeaveTheRestMapped) {
    const MapAlways mapAlways;
    TempFolder dir;
    const std::string name = dir / "large.txt";
    const std::string text = Prose(editor::MapFrom + 12345);
    const std::size_t m = editor::MapFrom / 2;
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, char>> bytes;
        bool mapped;
    };
    std::vector<Case> cases = {
        {"a lone CR", {{m, '\r'}, {m + 1, 'x'}}, true},
        {"a lone CR at the very start", {{0, '\r'}, {1, 'x'}}, true},
        {"a NUL in a line", {{m, 0}}, true},
        {"NULs and lone CRs", {{7, 0}, {m, '\r'}, {m + 1, 'x'}, {m + 100, 0}}, true},
        {"a NUL in the last line", {{text.size() - 5, 0}}, true},
        {"a NUL then Ctrl+Z before its line end", {{m, 0}, {m + 1, 26}}, true},
        {"a lone CR as the last byte", {{text.size() - 1, 'x'}, {text.size() - 2, '\r'}}, true},
    };
    // A CR of its own every 64 bytes: more stretches than a mapped text takes.
    Case many{"very many lone CRs", {}, false};
    for (std::size_t at = 100; at + 1 < text.size(); at += 64)
        many.bytes.push_back({at, '\r'}), many.bytes.push_back({at + 1, 'y'});
    cases.push_back(many);
    editor::EditorState state;
    FakeWindow window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = text;
        for (const auto& [at, byte] : c.bytes)
            file[at] = byte;
        RawWrite(name, file);
        std::string expected;
        editor::SplitLines(file, expected);
        editor::ReadTextFile(state, window, name);
        EXPECT_TRUE(window.Text() == expected);
        std::size_t mappedBytes = 0;
        for (const std::string_view piece : window.Memo().Pieces())
            if (InMappingOf(piece.data(), name))
                mappedBytes += piece.size();
        if (c.mapped)
            EXPECT_GE(mappedBytes, expected.size() - 3 * c.bytes.size() - 2);
        else
            EXPECT_EQ(mappedBytes, 0u);
    }
}

// A file the room holds twice over is read, not mapped: another program
// writing into it in place (as `cp` and a shell's `>` do) leaves the text
// as it was opened.
TEST(MappedTest, AFileThatFitsIsReadSoAWriteInPlaceLeavesTheText) {
    TempFolder dir;
    const std::string name = dir / "large.txt";
    const std::string text = Prose(editor::MapFrom + 12345);
    RawWrite(name, text);
    editor::EditorState state;
    FakeWindow window;
    editor::ReadTextFile(state, window, name);
    ASSERT_EQ(window.Text(), text);
    EXPECT_FALSE(InMappingOf(window.Memo().Pieces()[0].data(), name));
    {
        std::ofstream over(name, std::ios::binary | std::ios::in | std::ios::out);
        over << std::string(text.size() / 2, 'z');
    }
    EXPECT_EQ(window.Text(), text);
    {
        std::ofstream again(name, std::ios::binary | std::ios::trunc);
        again << "short";
    }
    EXPECT_EQ(window.Text(), text);
}

TEST(MappedTest, FileShrunkUnderTheTextIsAliveAndToldOnce) {
    TempFolder dir;
    const std::string name = dir / "shrinks.txt";
    const std::size_t size = 3 * editor::MapFrom + 100;
    const std::string text = Prose(size);
    RawWrite(name, text);
    MappedText mapped(name);
    textmodel::TextBuffer& buffer = mapped.buffer;
    buffer.Replace(0, 0, "typed first ");
    buffer.Replace(buffer.Size() / 2, 0, "in the middle");
    buffer.Replace(buffer.Size(), 0, "at the end");
    std::string expected = text;
    expected.insert(0, "typed first ");
    expected.insert(expected.size() / 2, "in the middle");
    expected += "at the end";
    ASSERT_EQ(Whole(buffer.Pieces()), expected);
    (void)os::TakeLostBytes();

    const std::size_t kept = editor::MapFrom + 5000; // inside a page
    ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(kept)), 0);
    const std::string read = Whole(buffer.Pieces()); // every byte, past the end too
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_EQ(read.substr(0, 12 + kept), expected.substr(0, 12 + kept));
    // What was lost reads as zeros; the typed pieces stay whole.
    const std::size_t middle = read.find("in the middle");
    ASSERT_NE(middle, std::string::npos);
    EXPECT_EQ(read.substr(12 + kept, middle - 12 - kept), std::string(middle - 12 - kept, '\0'));
    EXPECT_TRUE(read.ends_with(std::string(100, '\0') + "at the end") ||
                read.ends_with("at the end"));
    EXPECT_TRUE(Readable(os::LostBytesNotice()));
    EXPECT_TRUE(os::TakeLostBytes());
    // Told once: reading again loses nothing more.
    EXPECT_EQ(Whole(buffer.Pieces()), read);
    EXPECT_FALSE(os::TakeLostBytes());
    EXPECT_FALSE(Readable(os::LostBytesNotice()));
    // Saved as it reads: the zeros too, none of the file's bytes copied
    // from where it is shorter now.
    editor::FileHandle handle;
    editor::ReplaceFileContents(dir / "saved.txt", buffer.Pieces(), handle);
    EXPECT_TRUE(RawRead(dir / "saved.txt") == read);
}

// A text of mapped and typed pieces, saved every way there is, against the
// same edits on a string.
TEST(MappedTest, SavesWriteMappedAndTypedPiecesByteForByte) {
    TempFolder dir;
    TempFolder home;
    const std::string name = dir / "doc.txt";
    const std::string text = Prose(2 * editor::MapFrom + 77);
    RawWrite(name, text);
    MappedText mapped(name);
    textmodel::TextBuffer& buffer = mapped.buffer;
    std::string expected = text;
    for (std::size_t at : {std::size_t(0), text.size() / 3, text.size() / 2, text.size() + 20}) {
        at = std::min(at, expected.size());
        buffer.Replace(at, 3, "\xE9typed\r\n");
        expected.replace(at, 3, "\xE9typed\r\n");
    }
    ASSERT_EQ(Whole(buffer.Pieces()), expected);

    // Save as, then the rename road over the file the text maps.
    editor::FileHandle handle;
    editor::ReplaceFileContents(dir / "other.txt", buffer.Pieces(), handle);
    EXPECT_TRUE(RawRead(dir / "other.txt") == expected);
    editor::ReplaceFileContents(name, buffer.Pieces(), handle);
    EXPECT_TRUE(RawRead(name) == expected);
    EXPECT_EQ(Whole(buffer.Pieces()), expected); // the mapped file was replaced, not changed

    // The in-place road over the very file the text maps: each new byte
    // is read from the old copy, not from pages already written over.
    RawWrite(name, text);
    MappedText again(name);
    textmodel::TextBuffer& same = again.buffer;
    same.Replace(0, 0, "shifts every byte after it");
    std::string shifted = "shifts every byte after it" + text;
    struct stat checked {};
    ASSERT_EQ(::stat(name.c_str(), &checked), 0);
    editor::FileHandle folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.IsOpen());
    editor::saving::WriteInPlace(folder.Fd(), "doc.txt", checked, same.Pieces(), handle);
    EXPECT_TRUE(RawRead(name) == shifted);
    EXPECT_EQ(Whole(same.Pieces()), shifted); // and the text still reads its own bytes
    same.Replace(same.Size(), 0, "more");
    shifted += "more";
    ASSERT_EQ(::stat(name.c_str(), &checked), 0);
    editor::saving::WriteInPlace(folder.Fd(), "doc.txt", checked, same.Pieces(), handle);
    EXPECT_TRUE(RawRead(name) == shifted);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"doc.txt", "other.txt"}));

    // The emergency copy.
    const std::string copy = editor::WriteEmergencyCopy(same.Pieces(), name, home.Path());
    EXPECT_TRUE(RawRead(copy) == shifted);
}

} // namespace
} // namespace files_test

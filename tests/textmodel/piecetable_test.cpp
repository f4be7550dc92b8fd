// The piece table against a std::string doing the same: random edits near
// the last one and far from it, typing and Backspace runs, whole texts
// taken in (as Decrypt and Replace all do, and Open where it maps a file), undo and redo of all of
// them as the view makes them; after each, the bytes read every way the view and the commands read
// them, the pieces of random stretches and the lines; with the line index's pages of the usual size
// and of a few bytes, so that edits, takes and the pieces' edges meet the pages' edges.
#include "textmodel/edithistory.h"
#include "textmodel/textbuffer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using textmodel::Block;
using textmodel::Edit;
using textmodel::EditHistory;
using textmodel::LineIndex;
using textmodel::TextBuffer;

// The line index's page sizes for one scope.
class PagesOf {
public:
    explicit PagesOf(const textmodel::PageSizes& sizes) : was_(LineIndex::Sizes()) {
        LineIndex::UsePageSizes(sizes);
    }
    ~PagesOf() { LineIndex::UsePageSizes(was_); }
    PagesOf(const PagesOf&) = delete;
    PagesOf& operator=(const PagesOf&) = delete;

private:
    textmodel::PageSizes was_;
};

// The bytes in a file of their own, mapped; the file is gone, the mapping
// keeps it.
Block Mapped(const std::string& bytes) {
    char name[] = "/tmp/piecetable-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    ::unlink(name);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    auto mapping = os::Mapping::Map(fd, bytes.size());
    ::close(fd);
    EXPECT_NE(mapping, nullptr);
    return textmodel::MappedText(std::move(mapping), bytes.size());
}

struct Subject {
    TextBuffer buffer;
    EditHistory history;
    std::string reference;
    std::size_t caret = 0;
    // The texts Undo and Redo go back to: every edit a step of its own.
    std::vector<std::string> undone, redone;

    Block CopyOf(std::size_t from, std::size_t to) const {
        Block copy = textmodel::MakeBlock(to - from);
        buffer.Read(from, to, [&](std::string_view piece) {
            std::memcpy(copy.data.get() + copy.size, piece.data(), piece.size());
            copy.size += piece.size();
        });
        return copy;
    }
    void Change(std::size_t from, std::size_t to, std::string bytes, EditHistory::Kind kind,
                char typed = 0) {
        bytes = bytes.substr(0, bytes.find('\0'));
        textmodel::Edit edit{from, CopyOf(from, to), bytes.size(), nullptr, false};
        buffer.Replace(from, to - from, bytes);
        history.Seal();
        history.Record(std::move(edit), kind, typed);
        undone.push_back(reference);
        redone.clear();
        reference.replace(from, to - from, bytes);
        caret = from + bytes.size();
    }
    // A text taken whole, in a block of its own or where a file maps it.
    void Take(const std::string& text, bool mapped = false) {
        const std::string cut = text.substr(0, text.find('\0'));
        Block old =
            buffer.Adopt(mapped && !cut.empty() ? Mapped(cut) : textmodel::BlockOf(text, 64));
        history.Record(textmodel::Edit{0, std::move(old), buffer.Size(), nullptr, false},
                       EditHistory::Kind::Other);
        undone.push_back(reference);
        redone.clear();
        reference = cut;
        caret = 0;
    }
    // As the view swaps a step's bytes with the text's.
    void Swap(textmodel::Edit& edit) {
        if (edit.offset == 0 && edit.here == buffer.Size()) {
            const std::size_t added = edit.away.size;
            edit.away = buffer.Adopt(std::move(edit.away));
            edit.here = added;
        } else {
            Block nowHere = CopyOf(edit.offset, edit.offset + edit.here);
            buffer.Replace(edit.offset, edit.here, edit.away.View());
            edit.here = edit.away.size;
            edit.away = std::move(nowHere);
        }
        caret = edit.offset + edit.here;
    }
    void Undo() {
        history.Undo([&](textmodel::Edit& edit) { Swap(edit); });
        redone.push_back(reference);
        reference = undone.back();
        undone.pop_back();
    }
    void Redo() {
        history.Redo([&](textmodel::Edit& edit) { Swap(edit); });
        undone.push_back(reference);
        reference = redone.back();
        redone.pop_back();
    }
};

std::string Whole(const textmodel::Pieces& pieces) {
    std::string text;
    for (const std::string_view piece : pieces)
        text.append(piece);
    return text;
}

void Check(const Subject& s, std::mt19937& random, int round) {
    const TextBuffer& b = s.buffer;
    const std::string& text = s.reference;
    ASSERT_EQ(b.Size(), text.size()) << round;
    ASSERT_EQ(Whole(b.Pieces()), text) << round;
    for (const std::string_view piece : b.Pieces())
        ASSERT_FALSE(piece.empty()) << round;
    // At() forwards and backwards, as rows and the caret read it.
    for (std::size_t i = 0; i < text.size(); ++i)
        ASSERT_EQ(b.At(i), text[i]) << round << " at " << i;
    for (std::size_t i = text.size(); i-- > 0;)
        ASSERT_EQ(b.At(i), text[i]) << round << " at " << i;
    for (int k = 0; k < 8 && !text.empty(); ++k) {
        const std::size_t from = random() % (text.size() + 1);
        const std::size_t to = from + random() % (text.size() + 1 - from);
        ASSERT_EQ(Whole(b.PiecesOf(from, to)), text.substr(from, to - from)) << round;
        ASSERT_EQ(b.Copy(from, to), text.substr(from, to - from)) << round;
        const std::string_view at = b.PieceAt(from);
        ASSERT_EQ(at, std::string_view(text).substr(from, at.size())) << round;
        ASSERT_TRUE(from == text.size() || !at.empty()) << round;
        const std::string_view before = b.PieceBefore(to);
        ASSERT_EQ(before, std::string_view(text).substr(to - before.size(), before.size()));
        ASSERT_TRUE(to == 0 || !before.empty()) << round;
    }
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n')
            breaks.push_back(i);
    ASSERT_EQ(b.LineCount(), breaks.size() + 1) << round;
    for (std::size_t line = 0; line <= breaks.size(); ++line) {
        ASSERT_EQ(b.LineStart(line), line == 0 ? 0 : breaks[line - 1] + 2) << round;
        ASSERT_EQ(b.LineEnd(line), line < breaks.size() ? breaks[line] : text.size()) << round;
    }
    for (int k = 0; k < 8; ++k) {
        const std::size_t offset = random() % (text.size() + 1);
        const auto line = static_cast<std::size_t>(
            std::upper_bound(breaks.begin(), breaks.end(), offset,
                             [](std::size_t o, std::size_t cr) { return o < cr + 2; }) -
            breaks.begin());
        ASSERT_EQ(b.LineOf(offset), line) << round << " offset " << offset;
    }
}

std::string RandomBytes(std::mt19937& random, std::size_t n) {
    static const char alphabet[] = {'a', 'b', '\r', '\n', ' ', '\xE9', '\r', '\0'};
    std::string bytes(n, 'a');
    for (char& c : bytes)
        c = alphabet[random() % (random() % 50 == 0 ? 8 : 7)];
    return bytes;
}

TEST(PieceTableTest, AgainstAStringThroughEditsUndoAndRedo) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // Pages of 24 bytes, a text of 128 or more counted on threads.
        const PagesOf pages(seed <= 6 ? LineIndex::Sizes()
                                      : textmodel::PageSizes{24, 4, 80, 12, 10, 128});
        std::mt19937 random(seed);
        Subject s;
        // Both kinds of piece: over a block, and over a file's mapping.
        s.Take(RandomBytes(random, random() % 300), seed % 2 == 0);
        for (int round = 0; round < 1500; ++round) {
            const std::size_t size = s.reference.size();
            const unsigned what = random() % 100;
            if (what < 30) {
                // A key where the caret stands: typing runs on.
                const char c = "ab \r\n\xE9"[random() % 6];
                s.Change(s.caret, s.caret, std::string(1, c), EditHistory::Kind::Typing, c);
            } else if (what < 40 && s.caret > 0) {
                s.Change(s.caret - 1, s.caret, {}, EditHistory::Kind::Backspace);
            } else if (what < 47 && s.caret < size) {
                s.Change(s.caret, s.caret + 1, {}, EditHistory::Kind::Delete);
            } else if (what < 55) {
                // The caret moved near, or far.
                s.caret = random() % 2 ? random() % (size + 1)
                                       : std::min(size, s.caret + random() % 9) -
                                             random() % 5 % (s.caret + 1);
                s.caret = std::min(s.caret, size);
                s.history.Seal();
            } else if (what < 75) {
                const std::size_t from = random() % (size + 1);
                const std::size_t to = from + random() % std::min<std::size_t>(size + 1 - from, 40);
                s.Change(from, to, RandomBytes(random, random() % 30), EditHistory::Kind::Other);
            } else if (what < 85 && s.history.CanUndo()) {
                s.Undo();
            } else if (what < 93 && s.history.CanRedo()) {
                s.Redo();
            } else if (what < 95) {
                s.Take(RandomBytes(random, random() % 200), random() % 2 == 0);
            }
            Check(s, random, round);
            if (HasFatalFailure())
                return;
        }
    }
}

// Enough typing to fill the room after the text and several chunks after
// it, a paste larger than a chunk among it: every byte where it was put.
TEST(PieceTableTest, TypingPastItsRoomAndLargePastes) {
    Subject s;
    s.buffer.Assign("start\r\nend");
    s.reference = "start\r\nend";
    std::mt19937 random(3);
    const std::string large = RandomBytes(random, (3u << 20) + 7);
    for (int round = 0; round < 3; ++round) {
        std::string typed;
        for (std::size_t i = 0; i < (1u << 20) + 100; ++i) {
            const char c = "xy\r\n"[i % 4];
            s.buffer.Replace(s.caret + i, 0, std::string_view(&c, 1));
            typed += c;
        }
        s.reference.insert(s.caret, typed);
        s.caret += typed.size();
        s.Change(s.caret, s.caret, large, EditHistory::Kind::Other);
        s.caret = 5;
    }
    ASSERT_EQ(Whole(s.buffer.Pieces()), s.reference);
    EXPECT_LT(s.buffer.Pieces().Count(), 20u); // typing runs on in its piece
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < s.reference.size(); ++i)
        pairs += s.reference[i] == '\r' && s.reference[i + 1] == '\n';
    EXPECT_EQ(s.buffer.LineCount(), pairs + 1);
}

} // namespace

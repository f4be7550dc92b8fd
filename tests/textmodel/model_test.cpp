// The text model alone, against plain references: the line index through
// random edits near and far from each other, over its pages' edges, as
// pages are cut and joined and their made breaks forgotten; texts of very
// many short lines and of none; the piece starts' pending shift moved both
// ways; the blocks handed in and out without copies, what observers hear,
// and the history's count of its bytes and its dropping of the oldest steps.
#include "textmodel/edithistory.h"
#include "textmodel/lineindex.h"
#include "textmodel/slices.h"
#include "textmodel/textbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using textmodel::Block;
using textmodel::Edit;
using textmodel::EditHistory;
using textmodel::LineIndex;
using textmodel::PageSizes;
using textmodel::TextBuffer;

// Pages of a few bytes and breaks, so that a short text has many of them,
// and a few made at once: every edge and every cut is met often.
constexpr PageSizes Tiny{16, 3, 48, 9, 8, 64};
constexpr PageSizes Small{64, 8, 256, 24, 40, 512};

// The index's page sizes for one scope.
class PagesOf {
public:
    explicit PagesOf(const PageSizes& sizes) : was_(LineIndex::Sizes()) {
        LineIndex::UsePageSizes(sizes);
    }
    ~PagesOf() { LineIndex::UsePageSizes(was_); }
    PagesOf(const PagesOf&) = delete;
    PagesOf& operator=(const PagesOf&) = delete;

private:
    PageSizes was_;
};

// A string as the index reads a text.
struct StringBytes final : textmodel::TextBytes {
    textmodel::Pieces Of(std::size_t from, std::size_t to) const override {
        return textmodel::Pieces(std::string_view(text).substr(from, to - from));
    }
    std::size_t Size() const override { return text.size(); }
    std::string text;
};

std::vector<std::size_t> Breaks(const std::string& text) {
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n')
            breaks.push_back(i);
    return breaks;
}

std::string Whole(const TextBuffer& buffer) {
    std::string text;
    for (std::string_view piece : buffer.Pieces())
        text.append(piece);
    return text;
}

// Every line's ends, and the line of every offset, as the reference says.
void ExpectIndexOf(const TextBuffer& buffer, const std::string& text) {
    ASSERT_EQ(Whole(buffer), text);
    const std::vector<std::size_t> breaks = Breaks(text);
    ASSERT_EQ(buffer.LineCount(), breaks.size() + 1);
    for (std::size_t line = 0; line <= breaks.size(); ++line) {
        EXPECT_EQ(buffer.LineStart(line), line == 0 ? 0 : breaks[line - 1] + 2) << line;
        EXPECT_EQ(buffer.LineEnd(line), line < breaks.size() ? breaks[line] : text.size()) << line;
    }
    std::size_t line = 0;
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        while (line < breaks.size() && breaks[line] + 2 <= offset)
            ++line;
        ASSERT_EQ(buffer.LineOf(offset), line) << "offset " << offset;
    }
}

// Edits now in one place, now far away, now at the same place again: the
// pending shift is applied forwards, taken back, and made whole.
TEST(TextModelTest, LineIndexThroughEditsNearAndFar) {
    std::mt19937 random(16);
    const char alphabet[] = {'a', '\r', '\n', '\r', ' '};
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += alphabet[random() % sizeof alphabet];
    TextBuffer buffer;
    buffer.Assign(text);
    std::size_t near = text.size() / 2;
    for (int step = 0; step < 4000; ++step) {
        const int how = static_cast<int>(random() % 4);
        std::size_t offset =
            how == 0 ? random() % (text.size() + 1) : std::min(text.size(), near + random() % 5);
        if (how == 3)
            offset = offset > 40 ? offset - 40 : 0;
        const std::size_t removed =
            random() % 3 == 0 ? std::min<std::size_t>(random() % 6, text.size() - offset) : 0;
        std::string inserted(random() % 5, 'a');
        for (char& c : inserted)
            c = alphabet[random() % sizeof alphabet];
        buffer.Replace(offset, removed, inserted);
        text.replace(offset, removed, inserted);
        near = offset;
        if (step % 97 == 0)
            ExpectIndexOf(buffer, text);
    }
    ExpectIndexOf(buffer, text);
}

// One edit where line breaks are made, split, joined or cut short.
TEST(TextModelTest, EditsMakeAndBreakLineBreaks) {
    struct Case {
        const char* what;
        std::string before;
        std::size_t offset, removed;
        std::string inserted, after;
    };
    const Case cases[] = {
        {"insert into empty", "", 0, 0, "a\r\nb", "a\r\nb"},
        {"LF after a lone CR makes a break", "a\rb", 2, 0, "\n", "a\r\nb"},
        {"CR before a lone LF makes a break", "a\nb", 1, 0, "\r", "a\r\nb"},
        {"removing between CR and LF joins them", "a\rx\nb", 2, 1, "", "a\r\nb"},
        {"splitting a break leaves two lone ends", "a\r\nb", 2, 0, "x", "a\rx\nb"},
        {"removing a break joins the lines", "ab\r\ncd\r\nef", 2, 2, "", "abcd\r\nef"},
        {"replacing across lines", "ab\r\ncd\r\nef", 1, 7, "X\r\n\r\nY", "aX\r\n\r\nYef"},
        {"CR CR LF is a lone CR and a break", "A", 1, 0, "\r\r\nB", "A\r\r\nB"},
        {"a NUL ends what is inserted", "ab", 1, 0, std::string("x\0y", 3), "axb"},
        {"removing to the end", "ab\r\n", 1, 3, "", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextBuffer buffer;
        buffer.Assign(c.before);
        buffer.Replace(c.offset, c.removed, c.inserted);
        ExpectIndexOf(buffer, c.after);
    }
}

// From an empty text, short edits anywhere: checked at every step while the
// text is short, where an edit meets the text's ends most often.
TEST(TextModelTest, RandomEditsFromEmptyKeepTheIndex) {
    std::mt19937 random(20261222);
    const char alphabet[] = {'a', 'b', '\r', '\n', ' '};
    TextBuffer buffer;
    std::string expected;
    buffer.Assign(expected);
    for (int step = 0; step < 3000; ++step) {
        const std::size_t offset = random() % (expected.size() + 1);
        const std::size_t removed =
            random() % 4 == 0 ? random() % (expected.size() - offset + 1) % 9 : 0;
        std::string inserted(random() % 6, 'a');
        for (char& c : inserted)
            c = alphabet[random() % sizeof alphabet];
        buffer.Replace(offset, removed, inserted);
        expected.replace(offset, removed, inserted);
        if (step % 50 == 0 || expected.size() < 40) {
            SCOPED_TRACE("step " + std::to_string(step));
            ExpectIndexOf(buffer, expected);
        }
    }
    ExpectIndexOf(buffer, expected);
}

// A text taken whole is counted and indexed 64 bytes at a time: a CR LF at
// every place of one, two and a part of a third block, one across their
// edges, a lone CR at the end; and a byte 0 anywhere ends it.
TEST(TextModelTest, TakenTextIsIndexedAcrossBlockEdges) {
    for (std::size_t size = 0; size <= 140; ++size)
        for (std::size_t at = 0; at + 1 < size + 1; ++at) {
            std::string text(size, 'a');
            if (at + 1 < size) {
                text[at] = '\r';
                text[at + 1] = '\n';
            }
            if (size > 0 && at % 3 == 0)
                text.back() = '\r';
            TextBuffer buffer;
            buffer.Assign(text);
            ExpectIndexOf(buffer, text);
            if (size > 0 && at % 7 == 1) {
                std::string cut = text;
                cut[at] = '\0';
                buffer.Adopt(textmodel::BlockOf(cut, 16));
                ExpectIndexOf(buffer, text.substr(0, at));
            }
        }
}

// Pairs as dense as they come, more than a byte counter holds before it is
// summed, the last of them cut by a byte 0 at places near and far: in
// pages of the usual size and in small ones, counted on several threads,
// the byte 0 in any of their slices.
void TakenThickText(const PageSizes& sizes) {
    const PagesOf pages(sizes);
    std::string pairs;
    for (int i = 0; i < 40000; ++i)
        pairs += "\r\n";
    for (std::size_t nul :
         {std::size_t(79999), std::size_t(64 * 63 + 5), std::size_t(64 * 63 * 4), pairs.size()}) {
        std::string text = pairs;
        if (nul < text.size())
            text[nul] = '\0';
        TextBuffer buffer;
        buffer.Adopt(textmodel::BlockOf(text, 16));
        ASSERT_EQ(buffer.Size(), nul);
        ASSERT_EQ(buffer.LineCount(), nul / 2 + 1) << nul;
        EXPECT_EQ(buffer.LineStart(nul / 2), nul / 2 * 2);
        EXPECT_EQ(buffer.LineOf(nul), nul / 2);
    }
}

TEST(TextModelTest, TakenTextCountsEveryPairOfAThickText) {
    for (const PageSizes& sizes : {LineIndex::Sizes(), Small})
        TakenThickText(sizes);
}

TEST(TextModelTest, OffsetIndexPendingShiftAcrossManyOffsets) {
    textmodel::OffsetIndex index;
    index.Reserve(1000);
    for (std::size_t i = 0; i < 1000; ++i)
        index.PushBack(10 * i);
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < 1000; ++i)
        expected.push_back(10 * i);
    // A shift from near the end, then one from the start (far back: made
    // whole), then one just before the first (taken back).
    const auto shiftFrom = [&](std::size_t at, std::ptrdiff_t by) {
        index.Reserve(1);
        index.Replace(at, at, {}, by);
        for (std::size_t i = at; i < expected.size(); ++i)
            expected[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(expected[i]) + by);
    };
    shiftFrom(990, 3);
    shiftFrom(5, -2);
    shiftFrom(800, 7);
    shiftFrom(790, 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(index.At(i), expected[i]) << i;
    EXPECT_EQ(index.LowerBound(expected[500]), 500u);
    EXPECT_EQ(index.LowerBound(expected[500] + 1), 501u);
}

// Every break of the index, and the first one at or after every offset.
void ExpectBreaks(const LineIndex& index, const StringBytes& bytes) {
    const std::vector<std::size_t> breaks = Breaks(bytes.text);
    ASSERT_EQ(index.Count(), breaks.size());
    for (std::size_t i = 0; i < breaks.size(); ++i)
        ASSERT_EQ(index.At(bytes, i), breaks[i]) << i;
    std::size_t i = 0;
    for (std::size_t offset = 0; offset <= bytes.text.size(); ++offset) {
        while (i < breaks.size() && breaks[i] < offset)
            ++i;
        ASSERT_EQ(index.LowerBound(bytes, offset), i) << "offset " << offset;
    }
}

void EditIndex(LineIndex& index, StringBytes& bytes, std::size_t offset, std::size_t removed,
               const std::string& inserted) {
    LineIndex::Edit edit;
    index.Prepare(bytes, offset, removed, inserted, edit);
    bytes.text.replace(offset, removed, inserted);
    index.Apply(bytes, edit);
}

// One edit at each page edge of a text cut in pages of 16 bytes, where a
// CR is a page's last byte and its LF the next page's first: the break
// counted once, and made, split, joined or taken away there; each with the
// pages made before the edit (their breaks followed) and not; then the
// same in a buffer and taken back.
TEST(LineIndexTest, EditsAtPageEdges) {
    const PagesOf pages(Tiny);
    struct Case {
        const char* what;
        std::ptrdiff_t at; // from the edge
        std::size_t removed;
        std::string inserted;
    };
    const Case cases[] = {
        {"nothing", 0, 0, ""},
        {"between the CR and the LF", 0, 0, "x"},
        {"the CR taken", -1, 1, ""},
        {"the LF taken", 0, 1, ""},
        {"the break taken", -1, 2, ""},
        {"a CR before the CR", -1, 0, "\r"},
        {"a LF after the LF", 1, 0, "\n"},
        {"the break replaced by two", -1, 2, "\r\n\r\n"},
        {"CR LF CR between", 0, 0, "\n\r"},
        {"a page and more taken", -9, 30, ""},
        {"a page of breaks put in", 0, 0, std::string(40, '\n').replace(0, 40, 20, '\r')},
        {"many breaks between", 0, 0, "\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r"},
        {"a long line between", 0, 0, std::string(100, 'y')},
    };
    std::string text;
    for (int page = 0; page < 10; ++page)
        text += page % 3 == 0 ? std::string(15, 'a') + "\r" : "\n" + std::string(14, 'b') + "\r";
    text.back() = 'c';
    for (const Case& c : cases)
        for (std::size_t edge = 16; edge < text.size(); edge += 16)
            for (const bool made : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(edge) +
                             (made ? " made" : ""));
                StringBytes bytes;
                bytes.text = text;
                std::size_t size = 0;
                LineIndex index = LineIndex::OfText(bytes, false, size);
                ASSERT_EQ(size, text.size());
                ASSERT_EQ(index.PageCount(), text.size() / 16);
                if (made)
                    ExpectBreaks(index, bytes);
                const auto at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(edge) + c.at);
                const std::size_t removed = std::min(c.removed, text.size() - at);
                EditIndex(index, bytes, at, removed, c.inserted);
                ExpectBreaks(index, bytes);
                // In a buffer, where the edit's ends are pieces' edges too,
                // and back: the pieces' and the pages' edges at one place.
                TextBuffer buffer;
                buffer.Assign(text);
                if (made)
                    ExpectIndexOf(buffer, text);
                buffer.Replace(at, removed, c.inserted);
                ExpectIndexOf(buffer, bytes.text);
                buffer.Replace(at, c.inserted.size(), text.substr(at, removed));
                ExpectIndexOf(buffer, text);
                if (HasFatalFailure())
                    return;
            }
}

// Random edits against a string, small and large, near and far, with
// queries between that make pages and forget them: the counts, every
// break, the pages cut and joined within their bounds, and never more made
// breaks kept than the bound and one page.
TEST(LineIndexTest, RandomEditsOverSmallPages) {
    for (const PageSizes& sizes : {Tiny, Small}) {
        const PagesOf pages(sizes);
        std::mt19937 random(7);
        const char alphabet[] = {'a', '\r', '\n', '\r', 'b', '\n'};
        const auto bytesOf = [&](std::size_t n) {
            std::string b(n, 'a');
            for (char& c : b)
                c = alphabet[random() % (random() % 4 == 0 ? 6 : 2)];
            return b;
        };
        StringBytes bytes;
        bytes.text = bytesOf(3000);
        std::size_t size = 0;
        LineIndex index = LineIndex::OfText(bytes, false, size);
        std::size_t near = 0;
        for (int step = 0; step < 3000; ++step) {
            const std::size_t n = bytes.text.size();
            const unsigned how = random() % 10;
            std::size_t offset = how < 5 ? std::min(n, near + random() % 3) : random() % (n + 1);
            std::size_t removed = random() % 3 == 0 ? random() % 4 : 0;
            std::string inserted = bytesOf(random() % 4);
            if (how == 9) // now and then a large one
                random() % 2 ? removed = random() % 600 : (inserted = bytesOf(random() % 900), 0);
            removed = std::min(removed, n - offset);
            EditIndex(index, bytes, offset, removed, inserted);
            near = offset + inserted.size();
            // Queries here and there make pages, near the edit most.
            const std::vector<std::size_t> breaks = Breaks(bytes.text);
            for (int k = 0; k < 3; ++k) {
                const std::size_t at =
                    k == 0 ? std::min(near, bytes.text.size()) : random() % (bytes.text.size() + 1);
                ASSERT_EQ(index.LowerBound(bytes, at),
                          static_cast<std::size_t>(
                              std::lower_bound(breaks.begin(), breaks.end(), at) - breaks.begin()))
                    << "step " << step << " at " << at;
            }
            ASSERT_LE(index.MadeBreaks(), sizes.keptBreaks + sizes.mostBreaks);
            if (step % 250 == 0) {
                SCOPED_TRACE("step " + std::to_string(step));
                ExpectBreaks(index, bytes);
                if (HasFatalFailure())
                    return;
            }
        }
        ExpectBreaks(index, bytes);
        // No page larger than its bound: at least as many pages as that
        // takes; none left short beside another it could join but the
        // ones a cut leaves.
        EXPECT_GE(index.PageCount(), bytes.text.size() / sizes.mostBytes);
        EXPECT_GE(index.PageCount(), index.Count() / sizes.mostBreaks);
        EXPECT_LE(index.PageCount(),
                  4 * (bytes.text.size() / sizes.bytes + index.Count() / sizes.breaks) + 4);
        // Everything removed, then a text again from nothing.
        EditIndex(index, bytes, 0, bytes.text.size(), "");
        EXPECT_EQ(index.PageCount(), 0u);
        EditIndex(index, bytes, 0, 0, "a\r\nb");
        ExpectBreaks(index, bytes);
    }
}

// A text of nothing but breaks, counted on several threads: pages cut at
// their count of breaks, not their bytes; a break split and one made at
// places far apart; the made breaks kept within their bound while every
// line is asked for.
TEST(LineIndexTest, VeryManyShortLines) {
    const PageSizes& sizes = LineIndex::Sizes();
    std::string pairs;
    for (std::size_t i = 0; i < (std::size_t(6) << 20); ++i)
        pairs += "\r\n";
    const std::size_t lines = pairs.size() / 2;
    ASSERT_GE(pairs.size(), sizes.threaded);
    TextBuffer buffer;
    buffer.Assign(pairs);
    ASSERT_EQ(buffer.LineCount(), lines + 1);
    StringBytes bytes;
    bytes.text = pairs;
    std::size_t size = 0;
    LineIndex index = LineIndex::OfText(bytes, false, size);
    EXPECT_GE(index.PageCount(), lines / sizes.breaks);
    EXPECT_LE(index.PageCount(), lines / sizes.breaks + pairs.size() / sizes.bytes + 1);
    for (std::size_t line = 0; line < lines; line += 997) {
        ASSERT_EQ(buffer.LineStart(line), 2 * line);
        ASSERT_EQ(buffer.LineOf(2 * line + 1), line);
        ASSERT_EQ(index.At(bytes, line), 2 * line);
    }
    EXPECT_LE(index.MadeBreaks(), sizes.keptBreaks + sizes.breaks);
    for (const std::size_t at : {pairs.size() - 1, pairs.size() / 2 + 1, std::size_t(1)}) {
        buffer.Replace(at, 0, "x"); // CR x LF: one break fewer
        EditIndex(index, bytes, at, 0, "x");
    }
    buffer.Replace(3, 0, "\r\n");
    EditIndex(index, bytes, 3, 0, "\r\n");
    EXPECT_EQ(buffer.LineCount(), lines + 1 - 3 + 1);
    EXPECT_EQ(index.Count(), lines - 3 + 1);
    for (const std::size_t line :
         {std::size_t(0), std::size_t(1), std::size_t(2), lines / 2, lines - 4, lines - 3}) {
        const std::size_t cr = index.At(bytes, line);
        EXPECT_EQ(bytes.text.substr(cr, 2), "\r\n") << line;
        EXPECT_EQ(buffer.LineEnd(line), cr) << line;
        EXPECT_EQ(buffer.LineOf(cr + 2), line + 1) << line;
    }
}

// A text with no break at all, as a message is: taken whole (looked
// through, or known to hold none), one line however long; a break typed
// into its middle and taken out again.
TEST(LineIndexTest, ALongTextWithoutBreaks) {
    const std::string digits(20'000'000, '7');
    for (const bool known : {false, true}) {
        TextBuffer buffer;
        Block block = textmodel::BlockOf(digits, 16);
        block.withoutBreaks = known;
        buffer.Adopt(std::move(block));
        ASSERT_EQ(buffer.Size(), digits.size());
        EXPECT_EQ(buffer.LineCount(), 1u);
        EXPECT_EQ(buffer.LineOf(digits.size() / 2), 0u);
        EXPECT_EQ(buffer.LineEnd(0), digits.size());
        const std::size_t middle = digits.size() / 2 + 3;
        buffer.Replace(middle, 0, "\r");
        buffer.Replace(middle + 1, 0, "\n");
        EXPECT_EQ(buffer.LineCount(), 2u);
        EXPECT_EQ(buffer.LineEnd(0), middle);
        EXPECT_EQ(buffer.LineStart(1), middle + 2);
        EXPECT_EQ(buffer.LineOf(digits.size()), 1u);
        buffer.Replace(middle, 1, {});
        EXPECT_EQ(buffer.LineCount(), 1u);
        EXPECT_EQ(buffer.LineEnd(0), digits.size() + 1);
    }
}

// A block goes in as the storage and the old text comes out whole: its
// block as it is when it held the text alone, else everything the text was
// stored in, which goes back in as it was; the text is taken up to a byte 0;
// observers hear of both kinds of change.
TEST(TextModelTest, BlocksInAndOutWithoutCopies) {
    struct Listener : textmodel::TextObserver {
        std::vector<std::string> heard;
        void BeforeReplace(std::size_t offset, std::size_t removed) override {
            heard.push_back("before " + std::to_string(offset) + "," + std::to_string(removed));
        }
        void AfterReplace(std::size_t offset, std::size_t removed, std::size_t added) override {
            heard.push_back("after " + std::to_string(offset) + "," + std::to_string(removed) +
                            "," + std::to_string(added));
        }
        void Reset() override { heard.push_back("reset"); }
    } listener;
    TextBuffer buffer;
    buffer.Assign("one\r\ntwo");
    buffer.Replace(8, 0, "!"); // typed at the end: into the block's own room
    const char* first = buffer.Pieces()[0].data();
    Block alone = buffer.Adopt(textmodel::BlockOf("abc", 16));
    EXPECT_EQ(alone.stored, nullptr);
    EXPECT_EQ(alone.data.get(), first);
    EXPECT_EQ(alone.View(), "one\r\ntwo!");

    buffer.AddObserver(&listener);
    buffer.Assign("one\r\ntwo");
    buffer.Replace(3, 0, "!");
    Block block = textmodel::BlockOf(std::string_view("new\r\ntext\0cut", 13), 100);
    const char* stored = block.data.get();
    Block old = buffer.Adopt(std::move(block));
    ASSERT_NE(old.stored, nullptr); // in three pieces
    EXPECT_EQ(old.size, 9u);
    EXPECT_EQ(buffer.Pieces()[0].data(), stored); // the same bytes, not a copy
    ExpectIndexOf(buffer, "new\r\ntext");
    buffer.Replace(0, 0, "x"); // into the block's own room
    EXPECT_EQ(buffer.Pieces()[0].data(), stored + 9);
    EXPECT_EQ(buffer.Pieces()[1].data(), stored);
    EXPECT_EQ(buffer.Copy(0, buffer.Size()), "xnew\r\ntext");
    Block again = buffer.Adopt(std::move(old));
    ExpectIndexOf(buffer, "one!\r\ntwo");
    ASSERT_NE(again.stored, nullptr);
    EXPECT_NE(buffer.Adopt(std::move(again)).stored, nullptr);
    ExpectIndexOf(buffer, "xnew\r\ntext");
    buffer.RemoveObserver(&listener);
    buffer.Replace(0, 1, {});
    EXPECT_EQ(listener.heard,
              (std::vector<std::string>{"reset", "before 3,0", "after 3,0,1", "reset", "before 0,0",
                                        "after 0,0,1", "reset", "reset"}));
}

Edit Removal(std::size_t offset, std::string_view bytes) {
    return Edit{offset, textmodel::BlockOf(bytes), 0, nullptr, false};
}

// The history knows what it holds, and the oldest steps go first: Redo's
// farthest, then Undo's oldest.
TEST(TextModelTest, HistoryCountsItsBytesAndDropsTheOldest) {
    EditHistory history;
    history.Record(Removal(0, std::string(100, 'a')), EditHistory::Kind::Other);
    history.Record(Removal(0, std::string(200, 'b')), EditHistory::Kind::Other);
    history.Record(Removal(0, std::string(300, 'c')), EditHistory::Kind::Other);
    EXPECT_EQ(history.Bytes(), 600u);
    // Undo swaps a step's bytes for what stands in their place.
    history.Undo([](Edit& edit) {
        edit.here = edit.away.size;
        edit.away = textmodel::BlockOf("xy");
    });
    EXPECT_EQ(history.Bytes(), 302u);
    ASSERT_TRUE(history.CanRedo());
    EXPECT_TRUE(history.DropOldest()); // the step Redo would bring
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Bytes(), 300u);
    EXPECT_TRUE(history.DropOldest()); // the first edit
    EXPECT_EQ(history.Bytes(), 200u);
    EXPECT_TRUE(history.DropOldest());
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.DropOldest());
    EXPECT_EQ(history.Bytes(), 0u);
}

// A run of Backspaces is one step holding all it took, in the text's order.
TEST(TextModelTest, BackspacesGrowOneStep) {
    EditHistory history;
    const std::string text = "hello";
    for (std::size_t at = text.size(); at-- > 0;)
        history.Record(Removal(at, text.substr(at, 1)), EditHistory::Kind::Backspace);
    std::string undone;
    history.Undo([&](Edit& edit) {
        EXPECT_EQ(edit.offset, 0u);
        undone.assign(edit.away.View());
    });
    EXPECT_EQ(undone, "hello");
    EXPECT_FALSE(history.CanUndo());
}

// Every slice once, the last one short; a slice that throws stops the rest
// and its error reaches the caller after every thread has ended.
TEST(TextModelTest, SlicesAreEachDoneOnceAndErrorsReachTheCaller) {
    for (const std::size_t total : {std::size_t(1), std::size_t(4096), std::size_t(1000003)}) {
        const std::size_t slice = 4096;
        std::vector<int> done((total + slice - 1) / slice);
        std::vector<std::size_t> ends(done.size());
        textmodel::ForSlices(total, slice, [&](std::size_t i, std::size_t from, std::size_t to) {
            ++done[i];
            EXPECT_EQ(from, i * slice);
            ends[i] = to;
        });
        for (std::size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i], 1) << i;
            EXPECT_EQ(ends[i], std::min(total, (i + 1) * slice)) << i;
        }
    }
    std::atomic<int> after{0};
    EXPECT_THROW(textmodel::ForSlices(std::size_t(1) << 30, 1,
                                      [&](std::size_t i, std::size_t, std::size_t) {
                                          if (i == 5)
                                              throw std::runtime_error("slice");
                                          if (i > 100000)
                                              ++after;
                                      }),
                 std::runtime_error);
    EXPECT_LT(after.load(), 100000);
}

} // namespace

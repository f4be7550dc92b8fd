// The search against a byte-at-a-time reference: random texts split at every
// place a gap can stand, both directions, both cases, short and long needles
// (the block loops and their tails), the wrap, the count and Replace all.
#include "textmodel/search.h"
#include "textmodel/textbuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using textmodel::Needle;
using textmodel::Pieces;

// Nothing here checks the bounds, so at + needle.size() must not pass the end of text. Reference
// keeps to that by lowering its upper limit, and the replace test by asking before it calls.
bool ReferenceMatch(const std::string& text, std::size_t at, const std::string& needle,
                    bool matchCase) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
        // Both bytes are made unsigned first: where char is signed, \xE9 would otherwise go to
        // SameLetter as a negative number and not as 233.
        const auto t = static_cast<std::uint8_t>(text[at + i]);
        const auto n = static_cast<std::uint8_t>(needle[i]);
        if (matchCase ? t != n : !textmodel::SameLetter(t, n))
            return false;
    }
    return true;
}

// The range bounds where a match may start, not where it ends: a match that starts at to - 1
// counts even if its last bytes lie beyond to. The result is the first such start, or the last one
// when backwards is set.
std::optional<std::size_t> Reference(const std::string& text, const std::string& needle,
                                     bool matchCase, std::size_t from, std::size_t to,
                                     bool backwards) {
    // The length check must come before the subtraction below, which is unsigned and would wrap to
    // a huge limit for a needle longer than the text.
    if (needle.empty() || needle.size() > text.size())
        return std::nullopt;
    // Past this limit the needle no longer fits. With 10 bytes of text and a needle of 7 the
    // starts are 0 to 3, so to becomes 4 at most; callers do pass values up to one past the text's
    // size.
    to = std::min(to, text.size() - needle.size() + 1);
    std::optional<std::size_t> found;
    for (std::size_t at = from; at < to; ++at)
        if (ReferenceMatch(text, at, needle, matchCase)) {
            // Searching backwards also scans left to right, but lets each later match overwrite
            // the earlier one, so the last start in the range is what remains.
            found = at;
            if (!backwards)
                break;
        }
    return found;
}

// Both pieces are views into text, so the string must outlive what is returned. A gap of 0 or of
// text.size() leaves one piece empty; a larger one makes substr throw.
Pieces SplitAt(const std::string& text, std::size_t gap) {
    return {std::string_view(text).substr(0, gap), std::string_view(text).substr(gap)};
}

// The text cut into runs of 0 to 4 bytes, as a piece table stores what was
// typed here and there.
std::vector<std::string_view> RandomRuns(std::mt19937& random, const std::string& text) {
    std::vector<std::string_view> runs;
    for (std::size_t at = 0; at < text.size();) {
        // A run of 0 bytes leaves at where it was and puts an empty piece among the others, so
        // readers of the pieces have to step over those. The loop still ends, as a later draw is
        // above 0.
        const std::size_t n = std::min<std::size_t>(random() % 5, text.size() - at);
        runs.push_back(std::string_view(text).substr(at, n));
        at += n;
    }
    if (random() % 2 == 0)
        runs.push_back({}); // an empty last piece
    return runs;
}

// Texts of few distinct bytes, so that needles match often and nearly, in
// both cases of letters from every part of the code page.
std::string RandomText(std::mt19937& random, std::size_t size) {
    // A std::string and not a char array, so that size() leaves out the terminating zero and no
    // text gets a zero byte.
    static const std::string alphabet = "aAbB\xE9\xC9\x9A\x8A\xFF\x9F\r\n\xDF";
    std::string text(size, ' ');
    for (char& c : text)
        c = alphabet[random() % alphabet.size()];
    return text;
}

TEST(SearchTest, EveryGapBothDirectionsBothCases) {
    std::mt19937 random(27);
    for (int round = 0; round < 60; ++round) {
        const std::string text = RandomText(random, 1 + random() % 150);
        const std::size_t at = random() % text.size();
        // The needle is cut from the text, so it is there to be found at least once in the whole
        // text. Near the end substr gives fewer bytes than asked for, but at least one, as at is
        // below the size.
        std::string needle = text.substr(at, 1 + random() % 6);
        if (random() % 3 == 0)
            needle += 'a'; // often found nowhere
        for (const bool matchCase : {false, true}) {
            const Needle n(needle, matchCase);
            for (std::size_t gap = 0; gap <= text.size(); ++gap) {
                const Pieces pieces = SplitAt(text, gap);
                const std::size_t from = random() % (text.size() + 1);
                // The end of the range goes up to text.size() + 1, and may equal from. So Find is
                // also asked about an empty range and about one that reaches past the last place
                // the needle fits.
                const std::size_t to = from + random() % (text.size() + 2 - from);
                for (const bool backwards : {false, true})
                    ASSERT_EQ(textmodel::Find(pieces, n, from, to, backwards),
                              Reference(text, needle, matchCase, from, to, backwards))
                        << "round " << round << " gap " << gap << " from " << from << " to " << to
                        << " backwards " << backwards << " case " << matchCase;
            }
        }
    }
}

// Pieces of any count and size, in the two runs of a list a gap vector
// keeps, and a stretch of them that starts and ends inside a piece.
TEST(SearchTest, ManyPiecesAndStretchesOfThem) {
    std::mt19937 random(41);
    for (int round = 0; round < 400; ++round) {
        const std::string text = RandomText(random, 1 + random() % 60);
        const std::vector<std::string_view> runs = RandomRuns(random, text);
        // The list of pieces is handed over in two runs, divided here; 0 or runs.size() leaves one
        // of them empty.
        const std::size_t side = random() % (runs.size() + 1);
        const std::span<const std::string_view> all(runs);
        const Pieces pieces(all.first(side), all.subspan(side), text.size());
        const std::size_t lo = random() % (text.size() + 1);
        const std::size_t hi = lo + random() % (text.size() + 1 - lo);
        // Offsets in the stretch count from its own start, not from the start of the text, which
        // is why everything read from it is compared with part.
        const Pieces stretch = pieces.Sub(lo, hi);
        const std::string part = text.substr(lo, hi - lo);
        std::string read;
        for (const std::string_view piece : stretch)
            read += piece;
        ASSERT_EQ(read, part) << round;
        ASSERT_EQ(stretch.Size(), part.size());
        std::string copied(part.size(), '\0');
        const std::size_t a = random() % (part.size() + 1);
        const std::size_t b = a + random() % (part.size() + 1 - a);
        // The bytes from a to b land at the start of the target and not at a, so the comparison
        // looks at the first b - a bytes of copied.
        stretch.CopyTo(a, b, copied.data());
        ASSERT_EQ(copied.substr(0, b - a), part.substr(a, b - a)) << round;

        const std::size_t at = random() % text.size();
        const std::string needle = text.substr(at, 1 + random() % 7);
        for (const bool matchCase : {false, true}) {
            const Needle n(needle, matchCase);
            // The pairs hold references, so the same Pieces objects and strings are used without a
            // copy. The needle comes from the whole text and may be missing from the stretch, or
            // cut by its edge; then both sides must find nothing.
            for (const auto& [subject, bytes] :
                 {std::pair<const Pieces&, const std::string&>{pieces, text}, {stretch, part}}) {
                // The stretch may be empty. Then from is 0 and to is 0 or 1, and the search has to
                // come back with nothing.
                const std::size_t from = random() % (bytes.size() + 1);
                const std::size_t to = from + random() % (bytes.size() + 2 - from);
                for (const bool backwards : {false, true})
                    ASSERT_EQ(textmodel::Find(subject, n, from, to, backwards),
                              Reference(bytes, needle, matchCase, from, to, backwards))
                        << "round " << round << " from " << from << " to " << to << " backwards "
                        << backwards;
            }
        }
    }
}

// Long texts, a single match placed at every distance from the ends of a
// piece and of a 32-byte block, so every tail of the block loops is met.
TEST(SearchTest, OneMatchAtEveryPlaceOfLongPieces) {
    const std::string needle = "x\xC9y";
    for (std::size_t at = 0; at + needle.size() <= 200; ++at) {
        std::string text(200, 'x');
        // The rest of the text is x, so the needle's first letter fits nearly everywhere and only
        // the middle byte decides. The match differs from the needle in the case of all three
        // letters: it is found when case is ignored and must not be found otherwise.
        text.replace(at, needle.size(), "X\xE9Y");
        // A gap of at + 1 cuts the match itself after its first byte; 0 and 200 leave the text in
        // one piece.
        for (const std::size_t gap : {std::size_t(0), std::size_t(64), at + 1, text.size()}) {
            const Pieces pieces = SplitAt(text, std::min(gap, text.size()));
            for (const bool backwards : {false, true}) {
                EXPECT_EQ(textmodel::Find(pieces, Needle(needle, false), 0, 200, backwards), at)
                    << at << " gap " << gap;
                EXPECT_EQ(textmodel::Find(pieces, Needle(needle, true), 0, 200, backwards),
                          std::nullopt)
                    << at << " gap " << gap;
            }
        }
    }
}

// A needle longer than either piece, and one as long as the text.
TEST(SearchTest, NeedleLongerThanBothPieces) {
    const std::string text = "0123456789";
    for (std::size_t gap = 0; gap <= text.size(); ++gap) {
        const Pieces pieces = SplitAt(text, gap);
        // With the gap at 4, 5 or 6 both pieces are shorter than these seven bytes, so the match
        // can only be found across the split.
        EXPECT_EQ(textmodel::Find(pieces, Needle("1234567", true), 0, 10, false), 1u) << gap;
        EXPECT_EQ(textmodel::Find(pieces, Needle(text, true), 0, 10, true), 0u) << gap;
        EXPECT_EQ(textmodel::Find(pieces, Needle(text + "0", true), 0, 10, false), std::nullopt);
        EXPECT_EQ(textmodel::Find(pieces, Needle("", true), 0, 10, false), std::nullopt);
    }
}

TEST(SearchTest, WrapsRoundInBothDirections) {
    const std::string text = "ab ab ab";
    const Pieces pieces = SplitAt(text, 4);
    const Needle needle("ab", true);
    // The matches start at 0, 3 and 6, and the split at 4 runs through the middle one. Forwards, a
    // match at from itself counts: 1 leads to 3, while 7 and 8 find nothing ahead and wrap to 0.
    // Backwards, only a match before from counts: 3 leads to 0, and 0 wraps to 6.
    struct Case {
        std::size_t from;
        bool backwards;
        std::size_t offset;
        bool wrapped;
    } cases[] = {
        {0, false, 0, false}, {1, false, 3, false}, {7, false, 0, true},
        {8, false, 0, true},  {3, true, 0, false},  {0, true, 6, true},
    };
    for (const Case& c : cases) {
        const auto found = textmodel::FindWrapping(pieces, needle, c.from, c.backwards);
        ASSERT_TRUE(found) << c.from;
        EXPECT_EQ(found->offset, c.offset) << c.from << " " << c.backwards;
        EXPECT_EQ(found->wrapped, c.wrapped) << c.from << " " << c.backwards;
    }
    EXPECT_EQ(textmodel::FindWrapping(pieces, Needle("ba", true), 3, false), std::nullopt);
}

// Non-overlapping matches left to right, replaced into a block of their
// own, the caret carried along: against plain string work.
TEST(SearchTest, CountAndReplaceAllAgainstStrings) {
    std::mt19937 random(9);
    for (int round = 0; round < 300; ++round) {
        const std::string text = RandomText(random, random() % 80);
        // An empty text needs a needle of its own, since random() % 0 is undefined.
        const std::string needle =
            text.empty() ? "a" : text.substr(random() % text.size(), 1 + random() % 3);
        // From 0 to 4 bytes, so that a replacement may delete, shrink, keep the length or grow the
        // text.
        const std::string replacement = std::string("\xA9xyz").substr(0, random() % 5);
        const bool matchCase = random() % 2;
        const Needle n(needle, matchCase);
        std::string expected;
        std::size_t count = 0;
        const std::size_t caret = random() % (text.size() + 1);
        std::size_t expectedCaret = caret;
        bool placed = false;
        for (std::size_t at = 0; at < text.size();) {
            if (at + needle.size() <= text.size() && ReferenceMatch(text, at, needle, matchCase)) {
                // The first match that ends after the caret settles it. Take "xxabyy" with "ab"
                // replaced by "123": caret 1 stands one byte before the match and stays at 1;
                // caret 3 is inside the match and goes to 2, where the replacement starts.
                if (!placed && caret < at + needle.size()) {
                    expectedCaret = caret <= at ? expected.size() - (at - caret) : expected.size();
                    placed = true;
                }
                expected += replacement;
                // The whole needle is stepped over, so matches never overlap: "aa" counts once in
                // "aaa".
                at += needle.size();
                ++count;
            } else {
                expected += text[at++];
            }
        }
        // No match ends after the caret, so its distance from the end is kept. In "xxabyy", which
        // becomes "xx123yy", caret 5 gives 7 - (6 - 5) = 6.
        if (!placed)
            expectedCaret = expected.size() - (text.size() - caret);
        const std::size_t gap = random() % (text.size() + 1);
        const std::vector<std::string_view> runs = RandomRuns(random, text);
        for (const Pieces& pieces : {SplitAt(text, gap), Pieces(runs.data(), runs.size())}) {
            // ReplaceAll is handed the count below, so the two counts are compared first.
            ASSERT_EQ(textmodel::CountMatches(pieces, n), count) << round;
            // ReplaceAll reads the caret from this variable and writes the new one back, so it
            // starts afresh for each way of cutting the text.
            std::size_t offset = caret;
            const textmodel::Block block =
                textmodel::ReplaceAll(pieces, n, replacement, count, offset);
            ASSERT_EQ(block.View(), expected) << round;
            EXPECT_GE(block.capacity, block.size + textmodel::GapFor(block.size));
            EXPECT_EQ(offset, expectedCaret) << round << " caret " << caret;
        }
    }
}

// A search over many slices tells of its progress, and a report that throws
// stops it.
TEST(SearchTest, ReportsEverySliceAndStopsWhenTold) {
    textmodel::TextBuffer buffer;
    buffer.Assign(std::string(3 * textmodel::SearchSlice + 100, 'a'));
    buffer.Replace(textmodel::SearchSlice, 0, "b"); // the gap in the middle
    std::vector<std::size_t> reports;
    // The needle is nowhere in the text, so the search cannot end early and has to go through
    // every slice.
    const auto found = textmodel::Find(buffer.Pieces(), Needle("c", true), 0, buffer.Size(), false,
                                       [&](std::size_t done) { reports.push_back(done); });
    EXPECT_EQ(found, std::nullopt);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_LE(reports.back(), buffer.Size());
    // A type of its own, so that no other exception can pass for the one the report throws.
    struct Stop {};
    int told = 0;
    EXPECT_THROW(textmodel::CountMatches(buffer.Pieces(), Needle(std::string(64, 'A'), false),
                                         [&](std::size_t) {
                                             if (++told == 2)
                                                 throw Stop();
                                         }),
                 Stop);
    // The second report threw, and a third call would have raised this number: nothing was
    // reported after the throw.
    EXPECT_EQ(told, 2);
}

} // namespace

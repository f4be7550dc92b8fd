// The document alone: its edits and history against a plain string and a
// stack of the texts Undo must give back, what its observers are told and
// when, the line breaks no edit splits, the byte 0 that ends what is given,
// and the room policy that drops the oldest steps before it refuses.
#include "textmodel/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace textmodel {
void PrintTo(const Change& c, std::ostream* out) {
    *out << "{" << c.offset << ", " << c.removed << ", " << c.added << ", kind "
         << static_cast<int>(c.kind) << "}";
}
} // namespace textmodel

namespace {

using textmodel::Change;
using textmodel::ChangeKind;
using textmodel::Document;
using textmodel::EditHistory;
using Kind = EditHistory::Kind;

// Every change heard, with the text and the history as they were then.
struct Listener : textmodel::DocumentObserver {
    explicit Listener(Document& document) : document(document) { document.AddObserver(this); }
    ~Listener() { document.RemoveObserver(this); }
    void BeforeChange() override { before.push_back(document.Bytes()); }
    void Changed(const Change& change) override {
        changes.push_back(change);
        after.push_back(document.Bytes());
        couldUndo.push_back(document.CanUndo());
    }
    Document& document;
    std::vector<std::string> before, after;
    std::vector<Change> changes;
    std::vector<bool> couldUndo;
};

textmodel::Block BlockOf(std::string_view bytes) {
    return textmodel::BlockOf(bytes, 16);
}

// The text reversed: a change whose other side is made again, not kept.
struct Reversal : textmodel::Remake {
    textmodel::Block Back(const textmodel::Pieces& after) const override {
        return Reversed(Joined(after));
    }
    textmodel::Block Forth(const textmodel::Pieces& before) const override {
        return Reversed(Joined(before));
    }
    static std::string Joined(const textmodel::Pieces& pieces) {
        std::string text;
        for (std::string_view piece : pieces)
            text.append(piece);
        return text;
    }
    static textmodel::Block Reversed(std::string_view text) {
        std::string reversed(text.rbegin(), text.rend());
        return BlockOf(reversed);
    }
};

TEST(DocumentTest, EditsAreStepsAndObserversHearEach) {
    Document document;
    Listener listener(document);
    document.Replace(0, 0, "hello world", Kind::Other);
    document.Seal();
    document.Replace(5, 11, "!", Kind::Other);
    EXPECT_EQ(document.Bytes(), "hello!");
    document.Undo();
    EXPECT_EQ(document.Bytes(), "hello world");
    document.Redo();
    EXPECT_EQ(document.Bytes(), "hello!");
    document.SetText("new", true);
    document.Undo();
    EXPECT_EQ(document.Bytes(), "hello!");
    document.SetText("fresh", false);
    EXPECT_FALSE(document.CanUndo());
    EXPECT_FALSE(document.CanRedo());

    const std::vector<Change> heard = {
        {0, 0, 11, ChangeKind::Edit}, {5, 6, 1, ChangeKind::Edit},  {5, 1, 6, ChangeKind::Undo},
        {5, 6, 1, ChangeKind::Redo},  {0, 6, 3, ChangeKind::Whole}, {0, 3, 6, ChangeKind::Undo},
        {0, 6, 5, ChangeKind::Fresh},
    };
    EXPECT_EQ(listener.changes, heard);
    // Told before with the old text, after with the new one and the step in
    // the history already (the undo of the whole text included).
    const std::vector<std::string> before = {"",       "hello world", "hello!", "hello world",
                                             "hello!", "new",         "hello!"};
    const std::vector<std::string> after = {"hello world", "hello!", "hello world", "hello!",
                                            "new",         "hello!", "fresh"};
    EXPECT_EQ(listener.before, before);
    EXPECT_EQ(listener.after, after);
    EXPECT_EQ(listener.couldUndo, (std::vector<bool>{true, true, true, true, true, true, false}));

    // An edit that changes nothing is no change.
    document.Replace(2, 2, "", Kind::Other);
    document.Replace(2, 2, std::string_view("\0x", 2), Kind::Other);
    EXPECT_EQ(listener.changes.size(), heard.size());
}

TEST(DocumentTest, TypingIsUndoneAWordAtATime) {
    Document document;
    for (char c : std::string("one two")) {
        const std::size_t at = document.Size();
        document.Replace(at, at, std::string(1, c), Kind::Typing, c);
    }
    document.Undo();
    EXPECT_EQ(document.Bytes(), "one ");
    document.Undo();
    EXPECT_EQ(document.Bytes(), "");
    EXPECT_FALSE(document.CanUndo());
}

TEST(DocumentTest, EditsNeitherSplitABreakNorTakeAByteZero) {
    struct Case {
        const char* name;
        std::size_t from, to;
        std::string_view bytes;
        std::string after;
        Change change;
    };
    // The text is "ab\r\ncd" every time.
    const Case cases[] = {
        {"start inside a break", 3, 5, "X", "abXd", {2, 3, 1, ChangeKind::Edit}},
        {"end inside a break", 1, 3, "", "acd", {1, 3, 0, ChangeKind::Edit}},
        {"a byte 0 ends what is given",
         6,
         6,
         std::string_view("ef\0gh", 5),
         "ab\r\ncdef",
         {6, 0, 2, ChangeKind::Edit}},
        {"beyond the end", 40, 50, "!", "ab\r\ncd!", {6, 0, 1, ChangeKind::Edit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        document.SetText("ab\r\ncd", false);
        Listener listener(document);
        document.Replace(c.from, c.to, c.bytes, Kind::Other);
        EXPECT_EQ(document.Bytes(), c.after);
        ASSERT_EQ(listener.changes.size(), 1u);
        EXPECT_EQ(listener.changes[0], c.change);
        document.Undo();
        EXPECT_EQ(document.Bytes(), "ab\r\ncd");
    }
    Document document;
    document.SetText(std::string_view("kept\r\n\0lost", 11), false);
    EXPECT_EQ(document.Bytes(), "kept\r\n");
    EXPECT_EQ(document.LineCount(), 2u);
    document.Adopt(BlockOf(std::string_view("a\0b", 3)), true);
    EXPECT_EQ(document.Bytes(), "a");
}

TEST(DocumentTest, ARemadeStepKeepsNoBytesAndComesBack) {
    Document document;
    document.SetText("abc\r\ndef", false);
    Listener listener(document);
    document.Adopt(Reversal::Reversed("abc\r\ndef"), true, std::make_shared<Reversal>());
    EXPECT_EQ(document.Bytes(), "fed\n\rcba");
    document.Undo();
    EXPECT_EQ(document.Bytes(), "abc\r\ndef");
    EXPECT_EQ(document.LineCount(), 2u);
    document.Redo();
    EXPECT_EQ(document.Bytes(), "fed\n\rcba");
    EXPECT_EQ(document.LineCount(), 1u);
    EXPECT_EQ(listener.changes.back(), (Change{0, 8, 8, ChangeKind::Redo}));
}

TEST(DocumentTest, ShortOfRoomTheOldestStepsGoFirst) {
    // Eight steps, each keeping the 1000 bytes it replaced.
    Document document;
    document.SetText(std::string(1000, 'x'), false);
    for (int i = 0; i < 8; ++i) {
        document.Seal();
        document.Replace(0, document.Size(), std::string(1000, char('a' + i)), Kind::Other);
    }
    // Refused twice: each time the oldest half of the history goes, and
    // the growth is tried again.
    int tries = 0;
    document.WithRoom([&] {
        if (++tries < 3)
            throw std::bad_alloc();
    });
    EXPECT_EQ(tries, 3);
    document.Undo();
    document.Undo();
    EXPECT_FALSE(document.CanUndo());
    EXPECT_EQ(document.Bytes(), std::string(1000, 'f'));

    // Redo's steps go too, the farthest first; with nothing left to give,
    // the refusal goes on and the text is as it was.
    EXPECT_THROW(document.WithRoom([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(document.Bytes(), std::string(1000, 'f'));
    EXPECT_FALSE(document.CanRedo());
    EXPECT_EQ(document.WithRoomFor([] { return 7; }), 7);
}

// Writes the bytes it was given, as many as the room holds; throws first
// when told to.
struct Writer : textmodel::ByteFiller {
    explicit Writer(std::string bytes) : bytes(std::move(bytes)) {}
    std::size_t Fill(char* to, std::size_t room) override {
        ++calls;
        if (refusals > 0) {
            --refusals;
            throw std::bad_alloc();
        }
        if (fails)
            throw std::runtime_error("the source went away");
        const std::size_t n = std::min(room, bytes.size());
        std::memcpy(to, bytes.data(), n);
        return n;
    }
    std::string bytes;
    int calls = 0;
    int refusals = 0;
    bool fails = false;
};

TEST(DocumentTest, FilledEditsAreWrittenInPlace) {
    struct Case {
        const char* name;
        std::size_t from, to, most;
        std::string written;
        std::string after;
    };
    // The text is "ab\r\ncd" every time.
    const Case cases[] = {
        {"inserted", 2, 2, 10, "XY\r\nZ", "abXY\r\nZ\r\ncd"},
        {"over a stretch", 1, 5, 3, "123", "a123d"},
        {"no more than asked", 6, 6, 2, "long", "ab\r\ncdlo"},
        {"up to a byte 0", 0, 0, 5, std::string("x\0yz", 4), "xab\r\ncd"},
        {"a break split at its end", 3, 3, 1, "-", "ab-cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        document.SetText("ab\r\ncd", false);
        Listener listener(document);
        Writer writer(c.written);
        document.ReplaceFilled(c.from, c.to, c.most, writer, Kind::Other);
        EXPECT_EQ(document.Bytes(), c.after);
        ASSERT_EQ(listener.changes.size(), 1u);
        EXPECT_EQ(listener.changes[0].kind, ChangeKind::Edit);
        EXPECT_EQ(listener.changes[0].added + 6 - listener.changes[0].removed, c.after.size());
        std::size_t breaks = 0;
        for (std::size_t i = 0; i + 1 < c.after.size(); ++i)
            breaks += c.after[i] == '\r' && c.after[i + 1] == '\n';
        EXPECT_EQ(document.LineCount(), breaks + 1);
        document.Undo();
        EXPECT_EQ(document.Bytes(), "ab\r\ncd");
        document.Redo();
        EXPECT_EQ(document.Bytes(), c.after);
    }
}

TEST(DocumentTest, AFillerThatFailsChangesNothing) {
    Document document;
    document.SetText("kept", false);
    document.Seal();
    document.Replace(4, 4, "!", Kind::Other);
    Listener listener(document);
    Writer failing("never");
    failing.fails = true;
    EXPECT_THROW(document.ReplaceFilled(1, 3, 100, failing, Kind::Other), std::runtime_error);
    EXPECT_EQ(document.Bytes(), "kept!");
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_TRUE(document.CanUndo());
    // Nothing comes in at an empty stretch: no change, no step.
    Writer nothing("");
    document.ReplaceFilled(2, 2, 8, nothing, Kind::Other);
    Writer nul(std::string("\0z", 2));
    document.ReplaceFilled(2, 2, 2, nul, Kind::Other);
    EXPECT_TRUE(listener.changes.empty());
    // The storage is whole after all that: edits and Undo go on.
    Writer more(" more");
    document.ReplaceFilled(5, 5, 5, more, Kind::Other);
    EXPECT_EQ(document.Bytes(), "kept! more");
    document.Undo();
    document.Undo();
    EXPECT_EQ(document.Bytes(), "kept");
}

TEST(DocumentTest, AFillerShortOfRoomRunsAgainOnceStepsWent) {
    Document document;
    document.SetText(std::string(1000, 'x'), false);
    for (int i = 0; i < 4; ++i) {
        document.Seal();
        document.Replace(0, document.Size(), std::string(1000, char('a' + i)), Kind::Other);
    }
    Writer writer("pasted");
    writer.refusals = 1;
    document.Seal();
    document.ReplaceFilled(0, 0, 6, writer, Kind::Other);
    EXPECT_EQ(writer.calls, 2);
    EXPECT_EQ(document.Bytes(), "pasted" + std::string(1000, 'd'));
    // The paste is a step; of the four before it, the oldest half went.
    int steps = 0;
    for (; document.CanUndo(); ++steps)
        document.Undo();
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(document.Bytes(), std::string(1000, 'b'));
}

// Random edits, whole replacements, undos and redos against a string and
// the stack of texts Undo must give back.
TEST(DocumentTest, RandomWalkAgainstAString) {
    std::mt19937 random(26);
    const char alphabet[] = "ab \r\n\r\n";
    Document document;
    std::string text;
    std::vector<std::string> undo, redo;
    for (int step = 0; step < 3000; ++step) {
        const int what = static_cast<int>(random() % 20);
        if (what < 12) {
            std::size_t from = random() % (text.size() + 1);
            std::size_t to = std::min(text.size(), from + random() % 6);
            std::string bytes;
            for (std::size_t n = random() % 5; n > 0; --n)
                bytes += alphabet[random() % (sizeof alphabet - 1)];
            // As the document places it: never inside a break.
            const auto inside = [&](std::size_t at) {
                return at > 0 && at < text.size() && text[at - 1] == '\r' && text[at] == '\n';
            };
            if (inside(from))
                --from;
            to = std::max(from, to);
            if (inside(to))
                ++to;
            document.Seal();
            if (step % 2 == 0) {
                document.Replace(from, to, bytes, Kind::Other);
            } else {
                // Written in place, with room to spare.
                Writer writer(bytes);
                document.ReplaceFilled(from, to, bytes.size() + random() % 3, writer, Kind::Other);
            }
            if (from == to && bytes.empty())
                continue;
            undo.push_back(text);
            redo.clear();
            text.replace(from, to - from, bytes);
        } else if (what < 15) {
            document.Undo();
            if (!undo.empty()) {
                redo.push_back(text);
                text = undo.back();
                undo.pop_back();
            }
        } else if (what < 18) {
            document.Redo();
            if (!redo.empty()) {
                undo.push_back(text);
                text = redo.back();
                redo.pop_back();
            }
        } else {
            std::string whole(random() % 12, 'w');
            whole += "\r\n";
            const bool undoable = what == 18;
            document.SetText(whole, undoable);
            if (undoable) {
                undo.push_back(text);
            } else {
                undo.clear();
            }
            redo.clear();
            text = whole;
        }
        ASSERT_EQ(document.Bytes(), text) << "step " << step;
        ASSERT_EQ(document.CanUndo(), !undo.empty()) << "step " << step;
        ASSERT_EQ(document.CanRedo(), !redo.empty()) << "step " << step;
        std::size_t breaks = 0;
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            breaks += text[i] == '\r' && text[i + 1] == '\n';
        ASSERT_EQ(document.LineCount(), breaks + 1) << "step " << step;
    }
}

} // namespace

// Find end to end, where nothing matches: a 100M-digit message and a 1 GB
// text of words and lines, each in a gap buffer whose gap stands in the
// middle, searched with the case and without it; beside glibc's memmem and
// std::search doing the same work over the same two pieces (a case-blind
// std::search compares by the same letters).
#include "cipher/message.h"
#include "textmodel/search.h"
#include "textmodel/textbuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// A text and a needle that does not occur in it, so that a search has to run to the end of the
// text. Each of the two subjects is built once and handed out const to the benchmarks that use it.
struct Subject {
    textmodel::TextBuffer buffer;
    std::string needle;
};

// Inserts one byte at the middle and takes it out again: the text and its size end as they were,
// while the edits leave the gap there.
void GapInTheMiddle(textmodel::TextBuffer& buffer) {
    const std::size_t middle = buffer.Size() / 2;
    buffer.Replace(middle, 0, "-");
    buffer.Replace(middle, 1, "");
}

// The digits of a message of 50 MB of text.
const Subject& Message() {
    // Built on the first call and kept until exit. Google Benchmark may enter a benchmark function
    // several times while it settles the iteration count, and this build is too slow to repeat.
    static const std::unique_ptr<Subject> subject = [] {
        auto made = std::make_unique<Subject>();
        std::mt19937 random(1);
        std::string text(50'000'000, ' ');
        for (char& c : text)
            c = static_cast<char>(' ' + random() % 95);
        std::string message = cipher::EncryptMessage("password", text);
        // Two digits per byte and the 38 of the prefix make 100,000,038; the cut leaves a round
        // 100,000,000.
        message.resize(100'000'000);
        made->buffer.Adopt(textmodel::BlockOf(message, textmodel::GapFor(message.size())));
        GapInTheMiddle(made->buffer);
        // Sixteen digits the message does not hold.
        for (std::uint64_t n = 0;; ++n) {
            char digits[17];
            // Padded to sixteen digits, so n = 0 gives sixteen zeros and n = 1 gives
            // 9E3779B97F4A7C15. The product wraps modulo 2^64, and as the multiplier is odd, no
            // candidate comes twice before n itself wraps.
            std::snprintf(digits, sizeof digits, "%016llX",
                          static_cast<unsigned long long>(n * 0x9E3779B97F4A7C15ull));
            // Looks in the contiguous string, not in the buffer, so a match across the gap's place
            // counts too.
            if (!memmem(message.data(), message.size(), digits, 16)) {
                made->needle = digits;
                break;
            }
        }
        return made;
    }();
    return *subject;
}

// 1 GB of lines of words, none of them the one looked for.
const Subject& Words() {
    static const std::unique_ptr<Subject> subject = [] {
        auto made = std::make_unique<Subject>();
        static const char* const words[] = {"the",   "quick",     "brown", "fox",   "jumps",
                                            "over",  "lazy",      "dog",   "and",   "Zeal",
                                            "crown", "\xE9t\xE9", "zone",  "brave", "Caf\xE9"};
        constexpr std::size_t Size = std::size_t(1) << 30;
        textmodel::Block block = textmodel::MakeBlock(Size + textmodel::GapFor(Size));
        std::mt19937 random(2);
        char* out = block.data.get();
        std::size_t line = 0;
        // A round adds at most 7 bytes, a five-letter word and CR LF, so the margin of 16 keeps
        // the text below Size.
        while (block.size + 16 < Size) {
            const char* word = words[random() % std::size(words)];
            const std::size_t length = std::strlen(word);
            std::memcpy(out + block.size, word, length);
            block.size += length;
            // Counts the separator with the word: at 67, "fox" makes 71 and the line ends.
            line += length + 1;
            if (line > 70) {
                std::memcpy(out + block.size, "\r\n", 2);
                block.size += 2;
                line = 0;
            } else {
                out[block.size++] = ' ';
            }
        }
        made->buffer.Adopt(std::move(block));
        GapInTheMiddle(made->buffer);
        // Case-blind, "Zeal" agrees with its first two letters; with the case, "zone" agrees with
        // one.
        made->needle = "zebra crossing";
        return made;
    }();
    return *subject;
}

const Subject& Of(int which) {
    return which == 0 ? Message() : Words();
}

// Counts the whole text for every iteration, which is right only while the needle is absent: an
// early match would inflate the rate.
void Label(benchmark::State& state, const Subject& subject) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject.buffer.Size()));
    state.counters["text_MB"] = static_cast<double>(subject.buffer.Size()) / 1e6;
}

void BM_Find(benchmark::State& state, bool matchCase) {
    const Subject& subject = Of(static_cast<int>(state.range(0)));
    // Needle and pieces are made before the loop and so are not timed; the pieces stay good
    // because nothing edits the buffer.
    const textmodel::Needle needle(subject.needle, matchCase);
    const auto pieces = subject.buffer.Pieces();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            textmodel::Find(pieces, needle, 0, subject.buffer.Size(), false, [](std::size_t) {}));
    Label(state, subject);
}

// Searches each piece by itself, so a match lying across the gap would go unseen.
void BM_Memmem(benchmark::State& state) {
    const Subject& subject = Of(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (std::string_view piece : subject.buffer.Pieces())
            benchmark::DoNotOptimize(
                memmem(piece.data(), piece.size(), subject.needle.data(), subject.needle.size()));
    Label(state, subject);
}

void BM_StdSearch(benchmark::State& state, bool matchCase) {
    const Subject& subject = Of(static_cast<int>(state.range(0)));
    const std::string& needle = subject.needle;
    for (auto _ : state)
        for (std::string_view piece : subject.buffer.Pieces()) {
            if (matchCase)
                benchmark::DoNotOptimize(
                    std::search(piece.begin(), piece.end(), needle.begin(), needle.end()));
            else
                benchmark::DoNotOptimize(std::search(
                    piece.begin(), piece.end(), needle.begin(), needle.end(), [](char a, char b) {
                        // The casts make a high byte such as \xE9 233, where a signed char holds a
                        // negative value.
                        return textmodel::SameLetter(static_cast<std::uint8_t>(a),
                                                     static_cast<std::uint8_t>(b));
                    }));
        }
    Label(state, subject);
}

} // namespace

// Argument 0: the 100M-digit message; 1: the 1 GB text.
BENCHMARK_CAPTURE(BM_Find, MatchCase, true)
    ->ArgName("text")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, AnyCase, false)
    ->ArgName("text")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memmem)->ArgName("text")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StdSearch, MatchCase, true)
    ->ArgName("text")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StdSearch, AnyCase, false)
    ->ArgName("text")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Subjects are built on demand, so a filter that leaves only text:1 never encrypts the message.
BENCHMARK_MAIN();

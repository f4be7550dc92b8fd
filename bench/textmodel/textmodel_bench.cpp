// The text model's line index under Enter: pressed at the end and in the
// middle of texts of 2^18, 2^20 and 2^22 lines, beside a plain sorted vector
// of the breaks that is shifted whole at every edit (what the index did
// before it kept its shift pending). Both sides insert the same bytes and
// index the same breaks.
// A key typed into 1 GB of 80-byte lines at its start, middle or end, each
// after a key at the other end of the text (the end, or for the end the
// start): the time is that of the pair. And typing there, a key after the
// key before it.
// A text taken whole (Open, Encrypt, Decrypt): 100 MB of 80-byte lines and
// 100 MB of digits indexed, beside the floor of one memchr over the bytes;
// and 1 GB of lines. A line asked for far from the last one asked: the
// index's page it lies in made from the bytes (each round a page not made).
#include "textmodel/textbuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Lines(std::size_t count) {
    std::string text;
    text.reserve(count * 8);
    for (std::size_t i = 0; i < count; ++i)
        text += "line x\r\n";
    return text;
}

// Where Enter goes: the end of the text, or the middle of its middle line.
std::size_t Place(std::size_t size, bool middle) {
    return middle ? size / 2 / 8 * 8 + 4 : size;
}

void BM_Enter(benchmark::State& state, bool middle) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    textmodel::TextBuffer buffer;
    buffer.Assign(Lines(lines));
    std::size_t at = Place(buffer.Size(), middle);
    for (auto _ : state) {
        buffer.Replace(at, 0, "\r\n");
        at += 2;
        benchmark::DoNotOptimize(buffer.LineCount());
    }
    state.counters["lines_at_start"] = static_cast<double>(lines);
}

// The same edits on a string and a vector of the breaks that grows to the
// exact size and shifts every later break.
void BM_EnterPlainIndex(benchmark::State& state, bool middle) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    std::string text = Lines(lines);
    text.reserve(text.size() + (1u << 24));
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i + 1 < text.size(); i += 8)
        breaks.push_back(i + 6);
    std::size_t at = Place(text.size(), middle);
    for (auto _ : state) {
        text.insert(at, "\r\n");
        breaks.reserve(breaks.size() + 2);
        auto it = std::lower_bound(breaks.begin(), breaks.end(), at);
        for (auto later = it; later != breaks.end(); ++later)
            *later += 2;
        breaks.insert(it, at);
        at += 2;
        benchmark::DoNotOptimize(breaks.size());
    }
}

constexpr std::size_t Big = 100'000'000;

textmodel::Block BigText(bool lines) {
    std::string text;
    text.reserve(Big);
    while (text.size() + 80 <= Big)
        text += lines ? std::string(78, 'a') + "\r\n" : std::string(80, '7');
    return textmodel::BlockOf(text, textmodel::GapFor(text.size()));
}

// Two blocks taken in turn: each round indexes one whole text.
void BM_AdoptWhole(benchmark::State& state) {
    const bool lines = state.range(0) != 0;
    textmodel::TextBuffer buffer;
    textmodel::Block other = BigText(lines);
    const std::size_t size = other.size;
    buffer.Adopt(BigText(lines));
    for (auto _ : state) {
        other = buffer.Adopt(std::move(other));
        benchmark::DoNotOptimize(buffer.LineCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_MemchrWhole(benchmark::State& state) {
    const textmodel::Block text = BigText(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(text.data.get(), 0, text.size));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size));
}

textmodel::Block OneGB() {
    constexpr std::size_t Size = std::size_t(1) << 30;
    textmodel::Block block = textmodel::MakeBlock(Size + textmodel::GapFor(Size));
    for (std::size_t at = 0; at < Size; at += 80) {
        std::memset(block.data.get() + at, 'a', 78);
        std::memcpy(block.data.get() + at + 78, "\r\n", 2);
    }
    block.size = Size;
    return block;
}

std::size_t PlaceIn(std::size_t size, int place) {
    return place == 0 ? 0 : place == 1 ? size / 2 : size;
}

void BM_KeyIn1GB(benchmark::State& state) {
    textmodel::TextBuffer buffer;
    buffer.Adopt(OneGB());
    const int place = static_cast<int>(state.range(0)); // 0 start, 1 middle, 2 end
    for (auto _ : state) {
        const std::size_t here = PlaceIn(buffer.Size(), place);
        buffer.Replace(place == 2 ? 0 : buffer.Size(), 0, "y");
        buffer.Replace(here, 0, "x");
        benchmark::DoNotOptimize(buffer.At(here));
    }
}

// Typing: each key after the one before it, at the start, middle or end.
void BM_TypingIn1GB(benchmark::State& state) {
    textmodel::TextBuffer buffer;
    buffer.Adopt(OneGB());
    const int place = static_cast<int>(state.range(0));
    std::size_t at = PlaceIn(buffer.Size(), place);
    // The first key there moves the line index's gap: not typing's cost.
    buffer.Replace(at++, 0, "x");
    for (auto _ : state) {
        buffer.Replace(at, 0, "x");
        benchmark::DoNotOptimize(buffer.At(at++));
    }
}

// 1 GB taken whole: counted, on several threads, in one pass.
void BM_AdoptOneGB(benchmark::State& state) {
    textmodel::TextBuffer buffer;
    textmodel::Block other = OneGB();
    buffer.Adopt(OneGB());
    for (auto _ : state) {
        other = buffer.Adopt(std::move(other));
        benchmark::DoNotOptimize(buffer.LineCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * other.size));
}

// Lines asked for a page apart, round the whole text: each one's page made.
void BM_LineFarAwayIn1GB(benchmark::State& state) {
    textmodel::TextBuffer buffer;
    buffer.Adopt(OneGB());
    const std::size_t lines = buffer.LineCount();
    const std::size_t step = (std::size_t(1) << 20) / 80 * 3 + 7;
    std::size_t line = 0;
    for (auto _ : state) {
        line = (line + step) % lines;
        benchmark::DoNotOptimize(buffer.LineStart(line));
    }
}

} // namespace

BENCHMARK(BM_AdoptOneGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineFarAwayIn1GB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyIn1GB)
    ->ArgName("start0_middle1_end2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypingIn1GB)->ArgName("start0_middle1_end2")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_AdoptWhole)
    ->ArgName("lines")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemchrWhole)->ArgName("lines")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Enter, AtTheEnd, false)->RangeMultiplier(4)->Range(1 << 18, 1 << 22);
BENCHMARK_CAPTURE(BM_EnterPlainIndex, AtTheEnd, false)->RangeMultiplier(4)->Range(1 << 18, 1 << 22);
BENCHMARK_CAPTURE(BM_Enter, InTheMiddle, true)->RangeMultiplier(4)->Range(1 << 18, 1 << 22);
BENCHMARK_CAPTURE(BM_EnterPlainIndex, InTheMiddle, true)
    ->RangeMultiplier(4)
    ->Range(1 << 18, 1 << 22);

BENCHMARK_MAIN();

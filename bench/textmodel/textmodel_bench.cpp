// The text model's line index under Enter: pressed at the end and in the
// middle of texts of 2^18, 2^20 and 2^22 lines, beside a plain sorted vector
// of the breaks that is shifted whole at every edit (what the index did
// before it kept its shift pending). Both sides insert the same bytes and
// index the same breaks.
// A text taken whole (Open, Encrypt, Decrypt): 100 MB of 80-byte lines and
// 100 MB of digits indexed, beside the floor of one memchr over the bytes.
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

} // namespace

BENCHMARK(BM_AdoptWhole)->ArgName("lines")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrWhole)->ArgName("lines")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Enter, AtTheEnd, false)->RangeMultiplier(4)->Range(1 << 18, 1 << 22);
BENCHMARK_CAPTURE(BM_EnterPlainIndex, AtTheEnd, false)->RangeMultiplier(4)->Range(1 << 18, 1 << 22);
BENCHMARK_CAPTURE(BM_Enter, InTheMiddle, true)->RangeMultiplier(4)->Range(1 << 18, 1 << 22);
BENCHMARK_CAPTURE(BM_EnterPlainIndex, InTheMiddle, true)
    ->RangeMultiplier(4)
    ->Range(1 << 18, 1 << 22);

BENCHMARK_MAIN();

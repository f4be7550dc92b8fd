// The reader and the writer on a 10 MB text beside the bare system calls on
// the same bytes. Each pair runs interleaved in one benchmark, so that both
// see the same disk and cache; ours_ms and plain_ms are the medians of the
// samples and "ratio" is ours over the bare calls. The first row is the one
// that counts: the reader into a window that keeps the text, as every real
// window must. The rows that only look at the size come last and show the
// reader's own share.
//   files_bench --benchmark_filter=Vs
#include "editor/filelayer.h"
#include "editor/state.h"
#include "editor/textfile.h"
#include "os/room.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What a real window must do at least: keep its own copy up to the first NUL.
using KeepingWindow = support::FakeWindow;

// 80-column French-ish prose in Windows-1252, CR LF after every line.
std::string Prose(std::size_t size) {
    static const char* const words[] = {
        "le",         "r\xEAve", "\xE9t\xE9", "na\xEFve",  "fen\xEAtre", "c\x9Cur", "gar\xE7on",
        "d\xE9j\xE0", "o\xF9",   "l\xE0-bas", "\xE0",      "travers",    "les",     "for\xEAts",
        "\xAB",       "dit-il",  "\xBB",      "ma\xEEtre", "No\xEBl",    "soir",    "tranquille"};
    std::string text;
    text.reserve(size + 80);
    unsigned seed = 12345;
    std::string line;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const char* word = words[(seed >> 16) % (sizeof words / sizeof *words)];
        if (line.size() + 1 + std::char_traits<char>::length(word) > 78) {
            line.resize(78, ' ');
            text += line;
            text += "\r\n";
            line.clear();
        }
        if (!line.empty())
            line += ' ';
        line += word;
    }
    text.resize(size - size % 80);
    return text;
}

const std::string& Text() {
    static const std::string text = Prose(10u << 20);
    return text;
}

// The size a save is measured at as a user meets it, whole process.
const std::string& BigText() {
    static const std::string text = Prose(100'000'000);
    return text;
}

void MustWriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            throw std::runtime_error("write failed");
        done += static_cast<std::size_t>(n);
    }
}

// The bare reading: one read() into a buffer of the file's size.
std::size_t PlainRead(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(st.st_size)]);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(st.st_size)) {
        ssize_t n = ::read(fd, buffer.get() + done, static_cast<std::size_t>(st.st_size) - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
    return done;
}

// The bare saving: a temporary file written, synced and renamed over.
void PlainWrite(const std::string& name, const std::string& bytes) {
    std::string temporary = name + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("open failed");
    MustWriteAll(fd, bytes);
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), name.c_str());
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Runs `ours` and `plain` alternately, times `ours` as the benchmark's time and
// reports the medians of both and their ratio.
template <class Ours, class Plain>
void Paired(benchmark::State& state, Ours ours, Plain plain, std::size_t bytes = Text().size()) {
    std::vector<double> oursTimes, plainTimes;
    bool plainFirst = false;
    for (auto _ : state) {
        double o, p;
        if (plainFirst) {
            auto t0 = Clock::now();
            plain();
            auto t1 = Clock::now();
            ours();
            auto t2 = Clock::now();
            p = Seconds(t0, t1);
            o = Seconds(t1, t2);
        } else {
            auto t0 = Clock::now();
            ours();
            auto t1 = Clock::now();
            plain();
            auto t2 = Clock::now();
            o = Seconds(t0, t1);
            p = Seconds(t1, t2);
        }
        plainFirst = !plainFirst;
        state.SetIterationTime(o);
        oursTimes.push_back(o);
        plainTimes.push_back(p);
    }
    if (oursTimes.empty())
        return;
    const double oursMedian = Median(oursTimes), plainMedian = Median(plainTimes);
    state.counters["plain_ms"] = plainMedian * 1e3;
    state.counters["ours_ms"] = oursMedian * 1e3;
    state.counters["ratio"] = oursMedian / plainMedian;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

bool HoldsText(const KeepingWindow& window, const std::string& text) {
    return window.Text() == text;
}

// Argument 1: the file ends with CR LF and goes to the window as it was read.
// Argument 0: its last line has no line end, so the lines are copied once.
template <class Window> void BM_ReadTextFileVsRead(benchmark::State& state) {
    support::TempFolder dir;
    const std::string name = dir / "prose.txt";
    const bool ended = state.range(0) != 0;
    PlainWrite(name, ended ? Text() : Text().substr(0, Text().size() - 2));
    editor::EditorState editorState;
    Window window;
    Paired(
        state, [&] { editor::ReadTextFile(editorState, window, name); },
        [&] { benchmark::DoNotOptimize(PlainRead(name)); });
    if (!HoldsText(window, Text()))
        state.SkipWithError("the window did not get the text");
}
BENCHMARK_TEMPLATE(BM_ReadTextFileVsRead, KeepingWindow)
    ->ArgName("ended")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReadWholeFileVsRead(benchmark::State& state) {
    support::TempFolder dir;
    const std::string name = dir / "prose.txt";
    PlainWrite(name, Text());
    editor::FileHandle handle;
    Paired(
        state, [&] { benchmark::DoNotOptimize(editor::ReadWholeFile(name, handle)); },
        [&] { benchmark::DoNotOptimize(PlainRead(name)); });
}
BENCHMARK(BM_ReadWholeFileVsRead)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument: the text's size in MB, 10 or 100.
void BM_WriteTextFileVsWriteFsyncRename(benchmark::State& state) {
    support::TempFolder dir;
    editor::EditorState editorState;
    KeepingWindow window;
    const std::string& text = state.range(0) == 100 ? BigText() : Text();
    window.SetText(text);
    Paired(
        state, [&] { editor::WriteTextFile(editorState, window, dir / "ours.txt"); },
        [&] { PlainWrite(dir / "plain.txt", text); }, text.size());
}
// fsync varies from one call to the next: these need more rounds.
BENCHMARK(BM_WriteTextFileVsWriteFsyncRename)
    ->ArgName("MB")
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond);

void BM_ReplaceFileContentsVsWriteFsyncRename(benchmark::State& state) {
    support::TempFolder dir;
    editor::FileHandle handle;
    Paired(
        state, [&] { editor::ReplaceFileContents(dir / "ours.txt", Text(), handle); },
        [&] { PlainWrite(dir / "plain.txt", Text()); });
}
BENCHMARK(BM_ReplaceFileContentsVsWriteFsyncRename)
    ->UseManualTime()
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond);

// The line splitting alone, in memory.
void BM_SplitLines(benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
        text.clear();
        editor::SplitLines(Text(), text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

// The room check a keystroke makes. Every check reads the program's groups
// again (a session may have moved it) and the limit of each level that can
// set one: a few microseconds, beside the keystroke's own work of some
// hundreds (Typing/Text1MB in windows_bench).
void BM_RoomCheckForAKeystroke(benchmark::State& state) {
    for (auto _ : state)
        os::MakeSureOfRoom(64);
}
BENCHMARK(BM_RoomCheckForAKeystroke)->Unit(benchmark::kNanosecond);

// A growth of its own pages (a paste, a gap grown) also reads what the
// machine has and tries the address space.
void BM_RoomCheckForAGrowth(benchmark::State& state) {
    for (auto _ : state)
        os::MakeSureOfRoom(1 << 20);
}
BENCHMARK(BM_RoomCheckForAGrowth)->Unit(benchmark::kNanosecond);

} // namespace

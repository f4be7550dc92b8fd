// Save as of a large mapped text beside what cp and a sync do with the same
// file: the text's unchanged stretches copied by the file system into a new
// file in the same folder, synced, renamed, the folder synced. Run
// interleaved, so that both meet the same disk; ours_ms and plain_ms are
// the medians, "ratio" ours over the plain copy. A few bytes typed near the
// start make the text three pieces, as a user's is.
//   files_save_bench --benchmark_filter=SaveAs
// The file is made in $TMPDIR (or /tmp): put it on the disk to measure.
//
// The room's look at a mapped text's cached pages, which a save asks before
// its slices: a file of some gigabytes in the cache, mapped, looked at once
// per round (the answer kept from one look to the next is waited out).
//   files_save_bench --benchmark_filter=LookAt
#include "editor/filelayer.h"
#include "os/mapping.h"
#include "tests/support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Prose lines of 80 bytes with CR LF, `megabytes` of them, written to `name`
// and synced, so that the copies that follow find it on the disk and in the
// cache as a text just opened does.
void MakeText(const std::string& name, std::size_t megabytes) {
    std::string block;
    static const char* const words[] = {"le",      "r\xEAve",   "\xE9t\xE9",  "fen\xEAtre", "soir",
                                        "travers", "ma\xEEtre", "tranquille", "dit-il"};
    unsigned seed = 7;
    while (block.size() < (std::size_t(1) << 20)) {
        std::string line;
        while (line.size() < 70) {
            seed = seed * 1103515245u + 12345u;
            line += words[(seed >> 16) % std::size(words)];
            line += ' ';
        }
        line.resize(78, ' ');
        block += line + "\r\n";
    }
    block.resize(std::size_t(1) << 20);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot make the text");
    for (std::size_t i = 0; i < megabytes; ++i)
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            throw std::runtime_error("cannot write the text");
    ::fsync(fd);
    ::close(fd);
}

// cp's work and the save's promise: the bytes copied by the file system,
// the new file synced and renamed over the name, the folder synced.
void PlainCopy(const std::string& folder, int from, std::size_t size, const std::string& name) {
    const std::string temporary = name + ".tmp";
    const int to = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (to < 0)
        throw std::runtime_error("cannot make the copy");
    off_t in = 0;
    while (static_cast<std::size_t>(in) < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size - in, 0);
        if (n <= 0)
            throw std::runtime_error("copy_file_range failed");
    }
    ::fsync(to);
    ::close(to);
    ::rename(temporary.c_str(), name.c_str());
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

struct Reports : editor::WorkProgress {
    bool Progress(double) override { return true; }
};

// Argument: the text in MiB.
void BM_SaveAsMappedVsCopyFsync(benchmark::State& state) {
    support::TempFolder dir;
    const std::string name = dir / "opened.txt";
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    MakeText(name, megabytes);
    const std::size_t mapFrom = editor::MapAlwaysFrom();
    editor::MapAlwaysFrom() = editor::MapFrom;
    editor::FileHandle handle;
    std::optional<editor::FileBytes> bytes = editor::ReadWholeFile(name, handle);
    editor::MapAlwaysFrom() = mapFrom;
    if (!bytes || !bytes->Mapped()) {
        state.SkipWithError("the text was not mapped");
        return;
    }
    const std::string_view text = bytes->View();
    static const std::string typed = "typed";
    const std::string_view parts[] = {text.substr(0, 4096), typed, text.substr(4096)};
    const editor::Pieces pieces(parts, std::size(parts));
    const int from = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    Reports reports;
    std::vector<double> ours, plain;
    bool plainFirst = false;
    for (auto _ : state) {
        auto save = [&] {
            const auto t0 = Clock::now();
            editor::FileHandle saved;
            editor::ReplaceFileContents(dir / "saved.txt", pieces, saved, &reports);
            ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            ::unlink((dir / "saved.txt").c_str());
        };
        auto copy = [&] {
            const auto t0 = Clock::now();
            PlainCopy(dir.Path(), from, text.size(), dir / "copied.txt");
            plain.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            ::unlink((dir / "copied.txt").c_str());
        };
        if (plainFirst) {
            copy();
            save();
        } else {
            save();
            copy();
        }
        plainFirst = !plainFirst;
        state.SetIterationTime(ours.back());
    }
    ::close(from);
    state.counters["ours_ms"] = Median(ours) * 1e3;
    state.counters["plain_ms"] = Median(plain) * 1e3;
    state.counters["ratio"] = Median(ours) / Median(plain);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SaveAsMappedVsCopyFsync)
    ->ArgName("MiB")
    ->Arg(256)
    ->Arg(1024)
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// Argument: the file in MiB, written just now, so that its pages are in
// the cache as a scratch file's are after Encrypt.
void BM_LookAtMappedPages(benchmark::State& state) {
    support::TempFolder dir;
    const std::string name = dir / "written.txt";
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    MakeText(name, megabytes);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const std::shared_ptr<os::Mapping> mapping =
        fd < 0 ? nullptr : os::Mapping::Map(fd, megabytes << 20);
    if (fd >= 0)
        ::close(fd);
    if (!mapping) {
        state.SkipWithError("cannot map the file");
        return;
    }
    for (auto _ : state) {
        // Past the time an answer is kept for, whatever the last look took.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        state.ResumeTiming();
        benchmark::DoNotOptimize(os::MappedResident());
    }
}
BENCHMARK(BM_LookAtMappedPages)
    ->ArgName("MiB")
    ->Arg(2048)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

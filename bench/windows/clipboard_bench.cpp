// Copy and Paste of a large text, the real window's commands against the
// bare toolkit doing the same work on the same bytes. Each side runs in a
// child of its own, so that its peak is its own: the peak is reset
// (/proc/self/clear_refs) once the text is in, and what the first command
// takes above it is the row's peak_x, in bytes of the text.
//
//   Copy: Edit > Select All, Edit > Copy. The bare side makes a QString of
//   the bytes (the Windows-1252 table, as the widget holds its text) and
//   gives it to QClipboard::setText.
//   Paste: another program's text ("\n" line ends) on the clipboard, Edit >
//   Paste into an empty text. The bare side takes QClipboard::text() and
//   makes the bytes of it.
//
// Counters: ours_ms and bare_ms are medians of several rounds in the child
// (the first included), peak_x and bare_peak_x the peaks above the text.
//
//   clipboard_bench                       # 100 MB
//   clipboard_bench --quick               # 10 MB
#include "bench/windows/benchdata.h"
#include "bench/windows/children.h"
#include "tests/support/scripted_form.h"
#include "textview/clipboardformats.h"
#include "textview/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::size_t textSize = 100u << 20;
constexpr int Rounds = 5;

double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Forgets the peak so far: VmHWM starts again from what is resident now.
long ResetPeakKb() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return bench::StatusKb("VmRSS");
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void Print(long baseKb, long peakKb, const std::vector<double>& ms, std::size_t bytes) {
    std::printf("base_kb=%ld\npeak_kb=%ld\nms=%f\nfirst_ms=%f\nbytes=%zu\n", baseKb, peakKb,
                Median(ms), ms.front(), bytes);
}

// Another program's text: the prose with "\n" line ends.
QString ForeignText(const std::string& bytes) {
    std::string lines;
    lines.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); ++at)
        if (bytes[at] != '\r' || at + 1 == bytes.size() || bytes[at + 1] != '\n')
            lines += bytes[at];
    return bench::BareText(lines);
}

int CopyInForm(int argc, char** argv, std::size_t size) {
    QApplication application(argc, argv);
    support::ScriptedForm form;
    form.show();
    bench::Present(form);
    form.Memo1->SetBytes(bench::ProseText(size), false);
    bench::Present(form);
    size = form.Memo1->Size(); // whole lines, a little under what was asked
    const long baseKb = ResetPeakKb();
    long peakKb = 0;
    std::vector<double> ms;
    for (int i = 0; i < Rounds; ++i) {
        const double start = NowMs();
        form.CopyAll1->trigger();
        form.Copy1->trigger();
        QCoreApplication::processEvents();
        ms.push_back(NowMs() - start);
        if (i == 0)
            peakKb = bench::StatusKb("VmHWM");
    }
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    const std::size_t held =
        mime ? static_cast<std::size_t>(mime->data(textview::BytesMimeType).size()) : 0;
    if (!form.errors.empty() || held != size)
        return 3;
    Print(baseKb, peakKb, ms, held);
    return 0;
}

int CopyInBare(int argc, char** argv, std::size_t size) {
    QApplication application(argc, argv);
    const std::string bytes = bench::ProseText(size);
    const long baseKb = ResetPeakKb();
    long peakKb = 0;
    std::vector<double> ms;
    for (int i = 0; i < Rounds; ++i) {
        const double start = NowMs();
        QApplication::clipboard()->setText(bench::BareText(bytes));
        QCoreApplication::processEvents();
        ms.push_back(NowMs() - start);
        if (i == 0)
            peakKb = bench::StatusKb("VmHWM");
    }
    Print(baseKb, peakKb, ms, static_cast<std::size_t>(QApplication::clipboard()->text().size()));
    return 0;
}

int PasteInForm(int argc, char** argv, std::size_t size) {
    QApplication application(argc, argv);
    support::ScriptedForm form;
    form.show();
    bench::Present(form);
    {
        const std::string bytes = bench::ProseText(size);
        size = bytes.size();
        QApplication::clipboard()->setText(ForeignText(bytes));
    }
    const long baseKb = ResetPeakKb();
    long peakKb = 0;
    std::vector<double> ms;
    for (int i = 0; i < Rounds; ++i) {
        form.Memo1->SetBytes({}, false);
        bench::Present(form);
        const double start = NowMs();
        form.Paste1->trigger();
        bench::Present(form);
        ms.push_back(NowMs() - start);
        if (i == 0)
            peakKb = bench::StatusKb("VmHWM");
    }
    if (!form.errors.empty() || form.Memo1->Size() != size)
        return 3;
    Print(baseKb, peakKb, ms, form.Memo1->Size());
    return 0;
}

int PasteInBare(int argc, char** argv, std::size_t size) {
    QApplication application(argc, argv);
    QApplication::clipboard()->setText(ForeignText(bench::ProseText(size)));
    const long baseKb = ResetPeakKb();
    long peakKb = 0;
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < Rounds; ++i) {
        const double start = NowMs();
        bytes = bench::BareBytes(QApplication::clipboard()->text()).size();
        ms.push_back(NowMs() - start);
        if (i == 0)
            peakKb = bench::StatusKb("VmHWM");
    }
    Print(baseKb, peakKb, ms, bytes);
    return 0;
}

int RunChild(int argc, char** argv) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const std::string kind = argc > 2 ? argv[2] : "";
    const std::string who = argc > 3 ? argv[3] : "";
    const std::size_t size = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    if (kind == "copy")
        return who == "form" ? CopyInForm(argc, argv, size) : CopyInBare(argc, argv, size);
    if (kind == "paste")
        return who == "form" ? PasteInForm(argc, argv, size) : PasteInBare(argc, argv, size);
    return 1;
}

void ClipboardBench(benchmark::State& state, const std::string& kind) {
    const std::string size = std::to_string(textSize);
    for (auto _ : state) {
        std::int64_t started = 0;
        const auto ours = bench::RunSelf({kind, "form", size}, started);
        const auto bare = bench::RunSelf({kind, "bare", size}, started);
        state.SetIterationTime(ours.at("ms") * 1e-3);
        const double bytesKb = ours.at("bytes") / 1024;
        state.counters["ours_ms"] = ours.at("ms");
        state.counters["ours_first_ms"] = ours.at("first_ms");
        state.counters["bare_ms"] = bare.at("ms");
        state.counters["ratio"] = ours.at("ms") / bare.at("ms");
        state.counters["peak_x"] = (ours.at("peak_kb") - ours.at("base_kb")) / bytesKb;
        state.counters["bare_peak_x"] = (bare.at("peak_kb") - bare.at("base_kb")) / bytesKb;
        state.counters["peak_MB"] = (ours.at("peak_kb") - ours.at("base_kb")) / 1024;
    }
}

std::string Megabytes(std::size_t bytes) {
    return std::to_string(bytes >> 20) + "MB";
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], bench::ChildFlag) == 0)
        return RunChild(argc, argv);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            textSize = 10u << 20;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const char* kind : {"copy", "paste"}) {
        const std::string name =
            std::string(kind == std::string("copy") ? "Copy/" : "Paste/") + Megabytes(textSize);
        benchmark::RegisterBenchmark(
            name.c_str(), [kind](benchmark::State& state) { ClipboardBench(state, kind); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The main window's commands and its text area against the bare toolkit
// doing the same work on the same bytes in the same process. The bare side is
// a shown QPlainTextEdit of the text area's size and font, and the work a
// program built on it must do: it converts bytes to its characters and back
// itself (the Windows-1252 table on the way in, "\n" as CR LF on the way out),
// encrypts and decrypts with the cipher's functions, and reads and saves with
// plain read/write/fsync/rename. Memo1 is driven only through what any text
// area of the window has (bytes, caret moves, edit commands, the scroll bar,
// key and mouse events), and every timed step ends laid out and painted
// (processEvents, then repaint).
//
// Counters: ours_ms (or ours_us) and bare_ms are the medians of the samples,
// "ratio" is ours over bare, n and bare_n count the samples. Our side is
// sampled as often as the row's minimum time asks, so a slow text area gives
// one sample and a fast one hundreds; the bare side is sampled until it has
// spent a few seconds on the row. The Command/ rows come from one session of
// the six commands in a user's order, run three times; there a quick step of
// ours is sampled again from the same start, and the fsync-bound saves take
// several rounds each. Peak memory, idle CPU and start-up run in child
// processes; their counters are in MB, percent of one core, and ms.
//
//   windows_bench                                    # everything, a few minutes
//   windows_bench --quick                            # texts a tenth of the size
//   windows_bench --benchmark_filter=Command/        # the six commands
//   windows_bench --benchmark_filter='Typing|Move|Show'
//   windows_bench --benchmark_filter='Memory|Idle|Startup'
#include "bench/windows/benchdata.h"
#include "bench/windows/children.h"
#include "bench/windows/memo.h"
#include "tests/support/scripted_form.h"

#include "cipher/message.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <unistd.h>

namespace {

using bench::Present;
using bench::Where;

struct Sizes {
    std::size_t text = 10u << 20; // and its message of about 20 million digits
    std::size_t smallText = 1u << 20;
    std::size_t message2M = 2'000'000;
    std::size_t message500k = 500'000;
    double idleSeconds = 3;
    std::size_t cryptText = 100u << 20;
    std::size_t enterLines = 4u << 20;
};
Sizes sizes;

void MakeQuick() {
    sizes.text = 1u << 20;
    sizes.smallText = 100u << 10;
    sizes.message2M = 200'000;
    sizes.message500k = 50'000;
    sizes.idleSeconds = 2;
    sizes.cryptText = 10u << 20;
    sizes.enterLines = 1u << 20;
}

std::string Megabytes(std::size_t bytes) {
    return bytes >= 1u << 20 ? std::to_string(bytes >> 20) + "MB"
                             : std::to_string(bytes >> 10) + "kB";
}
std::string Digits(std::size_t count) {
    return count >= 1'000'000 ? std::to_string(count / 1'000'000) + "M"
                              : std::to_string(count / 1'000) + "k";
}

struct Data {
    std::string text;        // the prose
    std::string message;     // its message
    std::string smallText;   // a tenth of as much of the same prose
    std::string message2M;   // the message's first two million digits
    std::string message500k; // the first half million
    bench::BenchFiles files;
};

struct Rig;
std::unique_ptr<Data> theData;
std::unique_ptr<Rig> theRig; // made on first use, gone before the application

Data& TheData() {
    if (theData)
        return *theData;
    theData = std::make_unique<Data>();
    Data& d = *theData;
    d.text = bench::ProseText(sizes.text);
    d.message = cipher::EncryptMessage(bench::Password, d.text);
    d.smallText = bench::ProseText(sizes.smallText);
    d.message2M = d.message.substr(0, sizes.message2M);
    d.message500k = d.message.substr(0, sizes.message500k);
    d.files = bench::MakeBenchFiles(d.text, d.message, d.message2M);
    return d;
}

// The real window and the bare widget, both shown, the text areas the same
// size and font.
struct Rig {
    support::ScriptedForm form;
    QPlainTextEdit bare;
    std::string bareError;
    // What both were given for the keystroke rows, and the keys typed since.
    std::string holding;
    long oursKeys = 0;
    long bareKeys = 0;

    Rig() {
        // "No" to the save question lets New and Open drop a modified text.
        form.everyConfirmAnswer = editor::Answer::No;
        form.show();
        Present(form);
        bare.setFont(form.Memo1->font());
        bare.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        bare.resize(form.Memo1->size());
        bare.show();
        Present(bare);
    }

    bench::Memo& Memo() { return *form.Memo1; }

    void ClearForm() {
        holding.clear();
        form.New1->trigger(); // answers No to the save question
        Present(form);
    }
    void SetForm(std::string_view bytes) {
        ClearForm();
        form.SetMemoText(bytes);
        Present(form);
    }
    void OpenInForm(const std::string& name) {
        form.OpenThroughMenu(name);
        Present(form);
    }
    void SetPassword() { form.Edit2->setText(QString::fromLatin1(bench::Password)); }

    // The bare program's text in and out. Qt lays a long line out once more
    // when setPlainText replaces a document that still holds text, so it
    // empties the widget first; a text without a line break is a message,
    // which needs wrapping anywhere.
    void ShowInBare(std::string_view bytes) {
        bare.setPlainText(QString());
        const bool message = !bytes.empty() && bytes.find('\n') == std::string_view::npos;
        bare.setWordWrapMode(message ? QTextOption::WrapAnywhere
                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
        bare.setPlainText(bench::BareText(bytes));
    }
    std::string BareBytes() const { return bench::BareBytes(bare.toPlainText()); }
    void ClearBare() {
        ShowInBare({});
        Present(bare);
    }

    // Both sides given `bytes` for a row, unless they hold them already.
    void Hold(const std::string& name, const std::string& bytes) {
        if (holding == name)
            return;
        SetForm(bytes);
        ShowInBare(bytes);
        Present(bare);
        holding = name;
        oursKeys = bareKeys = 0;
    }
};

Rig& TheRig() {
    if (!theRig)
        theRig = std::make_unique<Rig>();
    return *theRig;
}

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

void ReportPair(benchmark::State& state, const std::vector<double>& ours,
                const std::vector<double>& bare, double scale, const std::string& unit) {
    const double oursMedian = Median(ours), bareMedian = Median(bare);
    state.counters["ours_" + unit] = oursMedian * scale;
    state.counters["bare_" + unit] = bareMedian * scale;
    state.counters["ratio"] = bareMedian > 0 ? oursMedian / bareMedian : 0;
    state.counters["n"] = static_cast<double>(ours.size());
    state.counters["bare_n"] = static_cast<double>(bare.size());
}

// Empty when both sides hold the same text. The reader ends the last line
// of a file, which the bare program does not, so a message read by Open
// has a CR LF more.
std::string Difference(const std::string& ours, const std::string& bare) {
    std::string_view kept = ours;
    if (kept.size() == bare.size() + 2 && kept.ends_with("\r\n"))
        kept.remove_suffix(2);
    if (kept == bare)
        return {};
    return "window holds " + std::to_string(ours.size()) + " bytes, bare " +
           std::to_string(bare.size()) + (ours.size() == bare.size() ? ", not the same" : "");
}

// One side's share of an iteration: `setUp` (untimed, may be empty), then `work`.
struct Side {
    std::function<void()> setUp;
    std::function<void()> work;
};

// The bare samples of each row, kept across Google Benchmark's runs of it
// (a row with a minimum time runs more than once).
std::map<std::string, std::vector<double>> bareSamples;
constexpr double BareBudget = 3; // seconds

// Runs ours on every iteration and the bare side beside it until the bare
// side has spent BareBudget on the row, each leading in turn.
class Pairing {
public:
    Pairing(benchmark::State& state, const std::string& row)
        : state_(state), bare_(bareSamples[row]) {}

    // False when the command reported an error.
    bool Run(const Side& bare, const Side& ours) {
        Rig& rig = TheRig();
        rig.form.errors.clear();
        const bool withBare =
            bare_.empty() || std::accumulate(bare_.begin(), bare_.end(), 0.0) < BareBudget;
        if (withBare && bare.setUp)
            bare.setUp();
        if (ours.setUp)
            ours.setUp();
        const bool bareFirst = withBare && ours_.size() % 2 == 0;
        if (bareFirst)
            bare_.push_back(Seconds(bare.work));
        const double time = Seconds(ours.work);
        if (withBare && !bareFirst)
            bare_.push_back(Seconds(bare.work));
        ours_.push_back(time);
        state_.SetIterationTime(time);
        if (!rig.form.errors.empty()) {
            state_.SkipWithError(rig.form.errors.back().c_str());
            return false;
        }
        return true;
    }
    void Report(double scale, const std::string& unit) {
        ReportPair(state_, ours_, bare_, scale, unit);
    }

private:
    benchmark::State& state_;
    std::vector<double>& bare_;
    std::vector<double> ours_;
};

// ---- 1. Whole commands ----

// The six commands in the order a user gives them, each starting from what
// the one before left: Open the prose, Encrypt, Save as, Open that message,
// Decrypt, Save over it. The bare widget goes through the same six steps.
// A pass costs half a minute with a text area as slow as the bare widget, so
// the passes run once and every Command/ row reports its step's samples.
enum Step { OpenText, Encrypt, SaveAs, OpenMessage, Decrypt, Save, StepCount };
constexpr int Passes = 3;
// fsync makes a save vary from one call to the next.
constexpr int SaveRounds = 7;
// Further samples of a step of ours while the pass has spent less on it.
constexpr double QuickBudget = 0.5; // seconds
constexpr int MostExtra = 9;

struct StepSamples {
    std::vector<double> ours;
    std::vector<double> bare;
};

struct Session {
    StepSamples steps[StepCount];
    std::string error; // the first thing that went wrong, if any
};

std::unique_ptr<Session> theSession;

std::string Mismatch(const char* step) {
    Rig& rig = TheRig();
    if (!rig.form.errors.empty())
        return std::string(step) + ": " + rig.form.errors.back();
    if (!rig.bareError.empty())
        return std::string(step) + ": " + rig.bareError;
    if (!rig.form.confirms.empty())
        return std::string(step) + ": the window asked a question";
    const std::string difference = Difference(rig.form.MemoText(), rig.BareBytes());
    return difference.empty() ? difference : std::string(step) + ": " + difference;
}

void RunPass(Session& session, int pass) {
    Data& data = TheData();
    Rig& rig = TheRig();
    rig.ClearForm();
    rig.ClearBare();
    rig.form.confirms.clear();

    // `rounds` of both sides, then more of each side while they are quick,
    // each time back at the step's start by its `again` (untimed; none for a
    // step that is not repeated).
    using Work = std::function<void()>;
    const auto more = [&](std::vector<double>& times, double spent, const Work& again,
                          const Work& work) {
        for (int extra = 0; again && extra < MostExtra && spent < QuickBudget &&
                            rig.form.errors.empty() && rig.bareError.empty();
             ++extra) {
            again();
            times.push_back(Seconds(work));
            spent += times.back();
        }
    };
    const auto step = [&](Step which, const char* name, int rounds, const Work& bareWork,
                          const Work& ourWork, const Work& bareAgain, const Work& ourAgain) {
        if (!session.error.empty())
            return;
        rig.form.errors.clear();
        StepSamples& samples = session.steps[which];
        double spent = 0, bareSpent = 0;
        for (int round = 0; round < rounds; ++round) {
            if ((pass + round) % 2 == 0) {
                samples.bare.push_back(Seconds(bareWork));
                samples.ours.push_back(Seconds(ourWork));
            } else {
                samples.ours.push_back(Seconds(ourWork));
                samples.bare.push_back(Seconds(bareWork));
            }
            spent += samples.ours.back();
            bareSpent += samples.bare.back();
        }
        more(samples.ours, spent, ourAgain, ourWork);
        more(samples.bare, bareSpent, bareAgain, bareWork);
        session.error = Mismatch(name);
    };
    const auto undoInForm = [&] {
        rig.Memo().undo();
        Present(rig.form);
        rig.SetPassword();
    };
    const auto showInBare = [&rig](const std::string& bytes) {
        return [&rig, text = &bytes] {
            rig.ShowInBare(*text);
            Present(rig.bare);
        };
    };

    step(
        OpenText, "Open", 1,
        [&] {
            rig.ShowInBare(bench::ReadBare(data.files.text));
            Present(rig.bare);
        },
        [&] { rig.OpenInForm(data.files.text); }, [] {}, [] {});

    rig.SetPassword(); // typed by the user before the command
    step(
        Encrypt, "Encrypt", 1,
        [&] {
            rig.ShowInBare(cipher::EncryptMessage(bench::Password, rig.BareBytes()));
            Present(rig.bare);
        },
        [&] {
            rig.form.Encrypt1->trigger();
            Present(rig.form);
        },
        showInBare(data.text), undoInForm);

    rig.form.everySaveAnswer = data.files.saved;
    step(
        SaveAs, "Save as", SaveRounds,
        [&] {
            bench::ReplaceBare(data.files.bareSaved, rig.BareBytes());
            Present(rig.bare);
        },
        [&] {
            rig.form.Saveas1->trigger();
            Present(rig.form);
        },
        nullptr, nullptr);
    if (session.error.empty() && bench::ReadBare(data.files.saved) != data.message)
        session.error = "Save as wrote something else than the message";
    if (session.error.empty() && bench::ReadBare(data.files.bareSaved) != data.message)
        session.error = "the bare save wrote something else than the message";

    step(
        OpenMessage, "Open message", 1,
        [&] {
            rig.ShowInBare(bench::ReadBare(data.files.bareSaved));
            Present(rig.bare);
        },
        [&] { rig.OpenInForm(data.files.saved); }, [] {}, [] {});

    rig.SetPassword();
    step(
        Decrypt, "Decrypt", 1,
        [&] {
            const std::optional<std::string> text =
                cipher::DecryptMessage(rig.BareBytes(), bench::Password);
            if (!text)
                rig.bareError = "the bare program could not decrypt";
            rig.ShowInBare(text ? *text : std::string());
            Present(rig.bare);
        },
        [&] {
            rig.form.Decrypting1->trigger();
            Present(rig.form);
        },
        showInBare(data.message), undoInForm);

    step(
        Save, "Save", SaveRounds,
        [&] {
            bench::ReplaceBare(data.files.bareSaved, rig.BareBytes());
            Present(rig.bare);
        },
        [&] {
            rig.form.Save1->trigger();
            Present(rig.form);
        },
        nullptr, nullptr);
    if (session.error.empty() && bench::ReadBare(data.files.saved) != data.text)
        session.error = "Save wrote something else than the text";
    if (session.error.empty() && bench::ReadBare(data.files.bareSaved) != data.text)
        session.error = "the bare save wrote something else than the text";
}

const Session& TheSession() {
    if (!theSession) {
        theSession = std::make_unique<Session>();
        for (int pass = 0; pass < Passes; ++pass)
            RunPass(*theSession, pass);
        TheRig().ClearForm();
        TheRig().ClearBare();
    }
    return *theSession;
}

void CommandBench(benchmark::State& state, Step which) {
    const Session& session = TheSession(); // before the loop: its work is no iteration's
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    const StepSamples& samples = session.steps[which];
    for (auto _ : state)
        state.SetIterationTime(Median(samples.ours));
    ReportPair(state, samples.ours, samples.bare, 1e3, "ms");
}

// ---- 2. A message shown ----

void ShowBench(benchmark::State& state, const std::string& row) {
    Data& data = TheData();
    Rig& rig = TheRig();
    Pairing pairing(state, row);
    for (auto _ : state) {
        const bool ok = pairing.Run({[&] { rig.ClearBare(); },
                                     [&] {
                                         rig.ShowInBare(data.message2M);
                                         Present(rig.bare);
                                     }},
                                    {[&] { rig.ClearForm(); },
                                     [&] {
                                         rig.form.SetMemoText(data.message2M);
                                         Present(rig.form);
                                     }});
        if (!ok)
            break;
    }
    if (const std::string difference = Difference(rig.form.MemoText(), rig.BareBytes());
        !difference.empty())
        state.SkipWithError(difference.c_str());
    pairing.Report(1e3, "ms");
}

// ---- 3. Keys in a long text ----

void Press(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&widget, key, modifiers);
    Present(widget);
}
void Type(QWidget& widget, char key) {
    QTest::keyClick(&widget, key);
    Present(widget);
}

// Both sides must still hold texts of the same length once the keys typed
// into each are taken off.
void CheckTyped(benchmark::State& state) {
    Rig& rig = TheRig();
    const long ours = static_cast<long>(rig.form.MemoText().size()) - rig.oursKeys;
    const long bare = static_cast<long>(rig.BareBytes().size()) - rig.bareKeys;
    if (ours != bare)
        state.SkipWithError(("window holds " + std::to_string(ours) +
                             " bytes besides the keys typed, bare " + std::to_string(bare))
                                .c_str());
}

void PlaceCarets(Where where) {
    Rig& rig = TheRig();
    bench::PlaceCaret(rig.Memo(), where);
    bench::PlaceCaret(rig.bare, where);
    Present(rig.form);
    Present(rig.bare);
}

void TypingBench(benchmark::State& state, const std::string& row, const std::string& holding,
                 const std::string& bytes, Where where, char key) {
    Rig& rig = TheRig();
    rig.Hold(holding, bytes);
    PlaceCarets(where);
    Pairing pairing(state, row);
    for (auto _ : state) {
        const bool ok = pairing.Run({{},
                                     [&] {
                                         Type(rig.bare, key);
                                         ++rig.bareKeys;
                                     }},
                                    {{}, [&] {
                                         Type(rig.Memo(), key);
                                         ++rig.oursKeys;
                                     }});
        if (!ok)
            break;
    }
    CheckTyped(state);
    pairing.Report(1e6, "us");
}

// Enter in a text of many short lines, at its end or in its middle line:
// the line index and the rows after it are all that changes.
void EnterBench(benchmark::State& state, const std::string& row, std::size_t lines, Where where) {
    Rig& rig = TheRig();
    std::string text;
    text.reserve(lines * 8);
    for (std::size_t i = 0; i < lines; ++i)
        text += "line x\r\n";
    rig.Hold(row, text);
    PlaceCarets(where);
    Pairing pairing(state, row);
    for (auto _ : state) {
        const bool ok =
            pairing.Run({{}, [&] { Press(rig.bare, Qt::Key_Return, Qt::NoModifier); }},
                        {{}, [&] { Press(rig.Memo(), Qt::Key_Return, Qt::NoModifier); }});
        if (!ok)
            break;
    }
    pairing.Report(1e6, "us");
}

// A move key; `fromStart` puts the caret back at the start before each.
void MoveBench(benchmark::State& state, const std::string& row, const std::string& holding,
               const std::string& bytes, Qt::Key key, Qt::KeyboardModifiers modifiers,
               bool fromStart) {
    Rig& rig = TheRig();
    rig.Hold(holding, bytes);
    PlaceCarets(Where::Start);
    const auto back = [fromStart](auto& edit, QWidget& shown) {
        return [fromStart, &edit, &shown] {
            if (fromStart) {
                bench::MoveCaretTo(edit, false);
                Present(shown);
            }
        };
    };
    Pairing pairing(state, row);
    for (auto _ : state) {
        const bool ok =
            pairing.Run({back(rig.bare, rig.bare), [&] { Press(rig.bare, key, modifiers); }},
                        {back(rig.Memo(), rig.Memo()), [&] { Press(rig.Memo(), key, modifiers); }});
        if (!ok)
            break;
    }
    CheckTyped(state);
    pairing.Report(1e6, "us");
}

// ---- 4. Peak memory, in child processes ----

void MemoryBench(benchmark::State& state, const std::string& file) {
    for (auto _ : state) {
        std::int64_t started = 0, bareStarted = 0;
        const auto ours = bench::RunSelf({"memory", "form", file}, started);
        state.SetIterationTime(static_cast<double>(bench::MonotonicNs() - started) * 1e-9);
        const auto bare = bench::RunSelf({"memory", "bare", file}, bareStarted);
        const double oursMb = ours.at("hwm_kb") / 1024, bareMb = bare.at("hwm_kb") / 1024;
        const double oursText = (ours.at("hwm_kb") - ours.at("base_kb")) / 1024;
        const double bareText = (bare.at("hwm_kb") - bare.at("base_kb")) / 1024;
        state.counters["peak_MB"] = oursMb;
        state.counters["bare_peak_MB"] = bareMb;
        state.counters["ratio"] = oursMb / bareMb;
        state.counters["base_MB"] = ours.at("base_kb") / 1024;
        state.counters["text_MB"] = oursText;
        state.counters["bare_text_MB"] = bareText;
        state.counters["text_ratio"] = oursText / bareText;
        state.counters["rss_MB"] = ours.at("rss_kb") / 1024;
        state.counters["bare_rss_MB"] = bare.at("rss_kb") / 1024;
        state.counters["file_MB"] = static_cast<double>(bench::ReadBare(file).size()) / (1 << 20);
        if (std::abs(ours.at("bytes") - bare.at("bytes")) > 2)
            state.SkipWithError("the two children hold different texts");
    }
}

// Open, Encrypt and Decrypt of one large text in a row, each side in a child
// of its own: the peak after each, above the base, in bytes of the text.
void CryptMemoryBench(benchmark::State& state) {
    const std::string file = TheData().files.folder + "/crypt.txt";
    if (::access(file.c_str(), F_OK) != 0)
        bench::WriteWhole(file, bench::ProseText(sizes.cryptText));
    for (auto _ : state) {
        std::int64_t started = 0, bareStarted = 0;
        const auto ours = bench::RunSelf({"crypt", "form", file}, started);
        state.SetIterationTime(static_cast<double>(bench::MonotonicNs() - started) * 1e-9);
        const auto bare = bench::RunSelf({"crypt", "bare", file}, bareStarted);
        for (const char* step : {"open", "encrypt", "decrypt"}) {
            const std::string key = std::string(step) + "_kb";
            const double bytesKb = ours.at("bytes") / 1024;
            state.counters[std::string(step) + "_x"] =
                (ours.at(key) - ours.at("base_kb")) / bytesKb;
            state.counters[std::string("bare_") + step + "_x"] =
                (bare.at(key) - bare.at("base_kb")) / bytesKb;
        }
        state.counters["peak_MB"] = ours.at("decrypt_kb") / 1024;
        state.counters["bare_peak_MB"] = bare.at("decrypt_kb") / 1024;
        state.counters["base_MB"] = ours.at("base_kb") / 1024;
        if (std::abs(ours.at("bytes") - bare.at("bytes")) > 2)
            state.SkipWithError("the two children hold different texts");
    }
}

// ---- 5. Idle with a message open, in child processes ----

void IdleBench(benchmark::State& state, const std::string& file) {
    const std::string seconds = std::to_string(sizes.idleSeconds);
    for (auto _ : state) {
        std::int64_t started = 0, bareStarted = 0;
        const auto ours = bench::RunSelf({"idle", "form", file, seconds}, started);
        state.SetIterationTime(static_cast<double>(bench::MonotonicNs() - started) * 1e-9);
        const auto bare = bench::RunSelf({"idle", "bare", file, seconds}, bareStarted);
        const auto percent = [](const std::map<std::string, double>& run) {
            return run.at("cpu_ns") / run.at("wall_ns") * 100;
        };
        const auto perSecond = [](const std::map<std::string, double>& run) {
            return run.at("paints") / (run.at("wall_ns") * 1e-9);
        };
        state.counters["cpu_pct"] = percent(ours);
        state.counters["bare_cpu_pct"] = percent(bare);
        state.counters["paints/s"] = perSecond(ours);
        state.counters["bare_paints/s"] = perSecond(bare);
        if (ours.at("focus") == 0 || bare.at("focus") == 0)
            state.SkipWithError("the text did not have the focus");
    }
}

// ---- 6. Start-up, in child processes ----

double StartupMs(const char* who) {
    std::int64_t started = 0;
    const auto values = bench::RunSelf({"startup", who}, started);
    return (values.at("painted_ns") - static_cast<double>(started)) * 1e-6;
}

void StartupBench(benchmark::State& state) {
    for (auto _ : state) {
        StartupMs("form"); // the first of each fills the caches
        StartupMs("bare");
        std::vector<double> ours, bare;
        for (int i = 0; i < 9; ++i) {
            ours.push_back(StartupMs("form"));
            bare.push_back(StartupMs("bare"));
        }
        state.SetIterationTime(Median(ours) * 1e-3);
        ReportPair(state, ours, bare, 1, "ms");
    }
}

void Register() {
    const std::string text = "Text" + Megabytes(sizes.text);
    const std::string smallText = "Text" + Megabytes(sizes.smallText);
    const std::string message = "Message" + Digits(2 * sizes.text);
    const std::string message2M = "Message" + Digits(sizes.message2M);
    const std::string message500k = "Message" + Digits(sizes.message500k);

    const auto add = [](const std::string& name, auto function) {
        return benchmark::RegisterBenchmark(name.c_str(), function)->UseManualTime();
    };
    const auto command = [&](const std::string& name, Step which) {
        add("Command/" + name, [which](benchmark::State& state) { CommandBench(state, which); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    command("Open_" + text, OpenText);
    command("Encrypt_" + text, Encrypt);
    command("SaveAs_" + message, SaveAs);
    command("Open_" + message, OpenMessage);
    command("Decrypt_" + message, Decrypt);
    command("Save_" + text, Save);

    const std::string show = "Show/" + message2M;
    add(show, [show](benchmark::State& state) { ShowBench(state, show); })
        ->MinTime(2)
        ->Unit(benchmark::kMillisecond);

    // The texts are made on first use, once the filter has chosen the rows;
    // the rows that share one come one after the other, so that each side
    // is given it once.
    using Text = std::string Data::*;
    const auto typing = [&](const std::string& held, const std::string& suffix, Text bytes,
                            Where where, char key) {
        const std::string row = "Typing/" + held + suffix;
        add(row,
            [row, held, bytes, where, key](benchmark::State& state) {
                TypingBench(state, row, held, TheData().*bytes, where, key);
            })
            ->MinTime(1)
            ->Unit(benchmark::kMicrosecond);
    };
    typing(smallText, "", &Data::smallText, Where::Middle, 'e');
    typing(text, "", &Data::text, Where::Middle, 'e');
    typing(message500k, "", &Data::message500k, Where::Middle, '7');
    typing(message2M, "", &Data::message2M, Where::Middle, '7');
    typing(message, "_Start", &Data::message, Where::Start, '7');
    typing(message, "_Middle", &Data::message, Where::Middle, '7');
    typing(message, "_End", &Data::message, Where::End, '7');
    const auto move = [&](const std::string& name, Qt::Key key, Qt::KeyboardModifiers modifiers,
                          bool fromStart) {
        const std::string row = "Move/" + name + "_" + message;
        add(row,
            [row, message, key, modifiers, fromStart](benchmark::State& state) {
                MoveBench(state, row, message, TheData().message, key, modifiers, fromStart);
            })
            ->MinTime(1)
            ->Unit(benchmark::kMicrosecond);
    };
    for (const auto& [name, where] :
         {std::pair("End", Where::End), std::pair("Middle", Where::Middle)}) {
        const std::string row =
            "Enter/" + std::to_string(sizes.enterLines >> 20) + "Mi_lines_" + name;
        add(row, [row, where = where](
                     benchmark::State& state) { EnterBench(state, row, sizes.enterLines, where); })
            ->MinTime(1)
            ->Unit(benchmark::kMicrosecond);
    }
    move("PageDown", Qt::Key_PageDown, Qt::NoModifier, false);
    move("CtrlEnd", Qt::Key_End, Qt::ControlModifier, true);

    using File = std::string bench::BenchFiles::*;
    const auto child = [&](const std::string& name,
                           void (*function)(benchmark::State&, const std::string&), File file) {
        add(name,
            [function, file](benchmark::State& state) { function(state, TheData().files.*file); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    child("Memory/" + text, MemoryBench, &bench::BenchFiles::text);
    child("Memory/" + message2M, MemoryBench, &bench::BenchFiles::message2M);
    child("Memory/" + message, MemoryBench, &bench::BenchFiles::message);
    child("Idle/" + message2M, IdleBench, &bench::BenchFiles::message2M);
    child("Idle/" + message, IdleBench, &bench::BenchFiles::message);
    add("PeakMemory/OpenEncryptDecrypt_Text" + Megabytes(sizes.cryptText), CryptMemoryBench)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    add("Startup", StartupBench)->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], bench::ChildFlag) == 0)
        return bench::RunChild(argc, argv);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            MakeQuick();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theRig.reset();  // the widgets go before the application
    theData.reset(); // and the files with their folder
    return 0;
}

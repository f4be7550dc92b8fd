// The main window's commands against the bare toolkit doing the same work on
// the same text in the same process: a shown QPlainTextEdit of the text
// area's size given the string with setPlainText and read with toRawText,
// and plain read/write/fsync/rename for the files. Every timed step ends
// laid out and painted (processEvents, then repaint). The time column is the
// command's; "bare_ms" is the bare work and "ratio" the command over it.
// Peak memory and start-up run in child processes; their counters are in MB
// and ms, and the time column there is the child's run or start-up.
//
//   windows_bench                                   # everything, about 2 minutes
//   windows_bench --benchmark_filter=Command/       # the six commands, 1.5 minutes
//   windows_bench --benchmark_filter='Typing|Show'  # keystrokes, a shown message
//   windows_bench --benchmark_filter='Memory|Startup'
#include "bench/windows/benchdata.h"
#include "bench/windows/benchform.h"
#include "bench/windows/children.h"

#include "cipher/message.h"
#include "editor/textfile.h"
#include "windows/textarea.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using bench::Present;

struct Data {
    std::string text;        // the 10 MB prose
    std::string message;     // its message
    std::string smallText;   // 1 MB of the same prose
    std::string message2M;   // the first two million digits
    std::string message500k; // the first half million
    QString textDocument;    // what the text area holds of each
    QString messageDocument;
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
    d.text = bench::ProseText(bench::TextSize);
    d.message = cipher::EncryptMessage(bench::Password, d.text);
    d.smallText = bench::ProseText(1u << 20);
    d.message2M = d.message.substr(0, 2'000'000);
    d.message500k = d.message.substr(0, 500'000);
    // The reader's lines, as Open gives them to the text area.
    std::string lines;
    editor::SplitLines(d.text, lines);
    d.textDocument = windows::BytesToDocument(lines);
    lines.clear();
    editor::SplitLines(d.message, lines);
    d.messageDocument = windows::BytesToDocument(lines);
    d.files = bench::MakeBenchFiles(d.text, d.message, d.message2M);
    return d;
}

// The real window and the bare widget, both shown, the text areas the same
// size and font.
struct Rig {
    bench::BenchForm form;
    QPlainTextEdit bare;

    Rig() {
        form.show();
        Present(form);
        bare.setFont(form.Memo1->font());
        bare.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        bare.resize(form.Memo1->size());
        bare.show();
        Present(bare);
    }

    void ClearForm() {
        form.New1->trigger(); // answers No to the save question
        Present(form);
    }
    void SetForm(std::string_view bytes) {
        ClearForm();
        form.SetMemoText(bytes);
        Present(form);
    }
    void OpenInForm(const std::string& name) {
        form.openName = name;
        form.Open1->trigger();
        Present(form);
    }
    void SetPassword() { form.Edit2->setText(QString::fromLatin1(bench::Password)); }

    // A text put in place of another: Qt lays a long line out once more when
    // setPlainText replaces a document that still holds text, so the bare
    // side empties it first, as SetBytes does.
    void PutInBare(const QString& text) {
        bare.setPlainText(QString());
        bare.setPlainText(text);
    }
    void SetBareMode(bool anywhere) {
        bare.setWordWrapMode(anywhere ? QTextOption::WrapAnywhere
                                      : QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    void ClearBare() {
        bare.setPlainText(QString());
        SetBareMode(false);
        Present(bare);
    }
    void SetBare(const QString& text, bool anywhere) {
        bare.setPlainText(QString());
        SetBareMode(anywhere);
        bare.setPlainText(text);
        Present(bare);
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

// Runs bare and ours in turn, first one then the other leading, and reports
// our time with the bare work beside it.
class Pairing {
public:
    explicit Pairing(benchmark::State& state) : state_(state) {}

    // False when the command reported an error.
    bool Run(const std::function<void()>& setUp, const std::function<void()>& bareWork,
             const std::function<void()>& ourWork) {
        double ours = 0, bare = 0;
        TheRig().form.lastError.clear();
        setUp();
        if (count_ % 2 == 0) {
            bare = Seconds(bareWork);
            ours = Seconds(ourWork);
        } else {
            ours = Seconds(ourWork);
            bare = Seconds(bareWork);
        }
        ++count_;
        ours_ += ours;
        bare_ += bare;
        state_.SetIterationTime(ours);
        if (!TheRig().form.lastError.empty()) {
            state_.SkipWithError(TheRig().form.lastError.c_str());
            return false;
        }
        return true;
    }

    void Report(double scale = 1e3, const char* bareName = "bare_ms") {
        if (count_ == 0)
            return;
        state_.counters[bareName] = bare_ / count_ * scale;
        state_.counters["ratio"] = ours_ / bare_;
    }

private:
    benchmark::State& state_;
    int count_ = 0;
    double ours_ = 0;
    double bare_ = 0;
};

// Both sides must end holding the same number of characters.
void CheckSame(benchmark::State& state) {
    Rig& rig = TheRig();
    const int ours = rig.form.Memo1->document()->characterCount();
    const int bare = rig.bare.document()->characterCount();
    if (ours != bare)
        state.SkipWithError(
            ("window holds " + std::to_string(ours) + " characters, bare " + std::to_string(bare))
                .c_str());
}

// ---- 1. Whole commands ----

// The six commands in the order a user gives them, each starting from what
// the one before left: Open the prose, Encrypt, Save as, Open that message,
// Decrypt, Save over it. The bare widget goes through the same six steps.
// One pass costs about half a minute, so the passes run once and every
// Command/ benchmark reports its step of each pass.
enum Step { OpenText, Encrypt, SaveAs, OpenMessage, Decrypt, Save, StepCount };
constexpr int Passes = 3;

struct StepTimes {
    double ours[Passes] = {};
    double bare[Passes] = {};
};

struct Session {
    StepTimes steps[StepCount];
    std::string error; // the first thing that went wrong, if any
};

std::unique_ptr<Session> theSession;

std::string Mismatch(const char* step) {
    Rig& rig = TheRig();
    const int ours = rig.form.Memo1->document()->characterCount();
    const int bare = rig.bare.document()->characterCount();
    if (!rig.form.lastError.empty())
        return std::string(step) + ": " + rig.form.lastError;
    if (rig.form.confirmations != 0)
        return std::string(step) + ": the window asked a question";
    if (ours != bare)
        return std::string(step) + ": window holds " + std::to_string(ours) + " characters, bare " +
               std::to_string(bare);
    return {};
}

void RunPass(Session& session, int pass) {
    Data& data = TheData();
    Rig& rig = TheRig();
    const QString messageDocument = windows::BytesToDocument(data.message);
    rig.ClearForm();
    rig.ClearBare();
    rig.form.confirmations = 0;

    const auto step = [&](Step which, const char* name, const std::function<void()>& bareWork,
                          const std::function<void()>& ourWork) {
        if (!session.error.empty())
            return;
        rig.form.lastError.clear();
        StepTimes& times = session.steps[which];
        if (pass % 2 == 0) {
            times.bare[pass] = Seconds(bareWork);
            times.ours[pass] = Seconds(ourWork);
        } else {
            times.ours[pass] = Seconds(ourWork);
            times.bare[pass] = Seconds(bareWork);
        }
        session.error = Mismatch(name);
    };

    step(
        OpenText, "Open",
        [&] {
            const std::string bytes = bench::ReadBare(data.files.text);
            benchmark::DoNotOptimize(bytes.data());
            rig.PutInBare(data.textDocument);
            Present(rig.bare);
        },
        [&] { rig.OpenInForm(data.files.text); });

    rig.SetPassword(); // typed by the user before the command
    step(
        Encrypt, "Encrypt",
        [&] {
            const QString raw = rig.bare.document()->toRawText();
            benchmark::DoNotOptimize(raw.constData());
            rig.SetBareMode(true);
            rig.PutInBare(messageDocument);
            Present(rig.bare);
        },
        [&] {
            rig.form.Encrypt1->trigger();
            Present(rig.form);
        });

    rig.form.saveName = data.files.saved;
    step(
        SaveAs, "Save as",
        [&] {
            const QString raw = rig.bare.document()->toRawText();
            benchmark::DoNotOptimize(raw.constData());
            bench::ReplaceBare(data.files.bareSaved, data.message);
            Present(rig.bare);
        },
        [&] {
            rig.form.Saveas1->trigger();
            Present(rig.form);
        });
    if (session.error.empty() && bench::ReadBare(data.files.saved) != data.message)
        session.error = "Save as wrote something else than the message";

    step(
        OpenMessage, "Open message",
        [&] {
            const std::string bytes = bench::ReadBare(data.files.bareSaved);
            benchmark::DoNotOptimize(bytes.data());
            rig.PutInBare(data.messageDocument);
            Present(rig.bare);
        },
        [&] { rig.OpenInForm(data.files.saved); });

    rig.SetPassword();
    step(
        Decrypt, "Decrypt",
        [&] {
            const QString raw = rig.bare.document()->toRawText();
            benchmark::DoNotOptimize(raw.constData());
            rig.PutInBare(data.textDocument);
            rig.SetBareMode(false);
            Present(rig.bare);
        },
        [&] {
            rig.form.Decrypting1->trigger();
            Present(rig.form);
        });

    step(
        Save, "Save",
        [&] {
            const QString raw = rig.bare.document()->toRawText();
            benchmark::DoNotOptimize(raw.constData());
            bench::ReplaceBare(data.files.bareSaved, data.text);
            Present(rig.bare);
        },
        [&] {
            rig.form.Save1->trigger();
            Present(rig.form);
        });
    if (session.error.empty() && bench::ReadBare(data.files.saved) != data.text)
        session.error = "Save wrote something else than the text";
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
    const StepTimes& times = session.steps[which];
    double ours = 0, bare = 0;
    int pass = 0;
    for (auto _ : state) {
        state.SetIterationTime(times.ours[pass]);
        ours += times.ours[pass];
        bare += times.bare[pass];
        pass = (pass + 1) % Passes;
    }
    const double count = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bare / count * 1e3;
    state.counters["ratio"] = ours / bare;
}

void BM_Command_Open_Text10MB(benchmark::State& state) {
    CommandBench(state, OpenText);
}
void BM_Command_Encrypt_Text10MB(benchmark::State& state) {
    CommandBench(state, Encrypt);
}
void BM_Command_SaveAs_Message20M(benchmark::State& state) {
    CommandBench(state, SaveAs);
}
void BM_Command_Open_Message20M(benchmark::State& state) {
    CommandBench(state, OpenMessage);
}
void BM_Command_Decrypt_Message20M(benchmark::State& state) {
    CommandBench(state, Decrypt);
}
void BM_Command_Save_Text10MB(benchmark::State& state) {
    CommandBench(state, Save);
}

// ---- 2. A two-million-digit message shown ----

void BM_Show_Message2M(benchmark::State& state) {
    Data& data = TheData();
    Rig& rig = TheRig();
    const QString document = windows::BytesToDocument(data.message2M);
    Pairing pairing(state);
    for (auto _ : state) {
        const bool ok = pairing.Run(
            [&] {
                rig.ClearForm();
                rig.ClearBare();
            },
            [&] {
                rig.SetBareMode(true);
                rig.bare.setPlainText(document);
                Present(rig.bare);
            },
            [&] {
                rig.form.SetMemoText(data.message2M);
                Present(rig.form);
            });
        if (!ok)
            break;
    }
    CheckSame(state);
    pairing.Report();
}

// ---- 4. One keystroke ----

// What the document and its layout report for each keystroke.
struct LayoutProbe {
    long changes = 0;
    long changedChars = 0;
    long wholeUpdates = 0;
    long blockUpdates = 0;
    long sizeChanges = 0;
    std::vector<QMetaObject::Connection> connections;

    explicit LayoutProbe(QTextDocument* document) {
        QAbstractTextDocumentLayout* layout = document->documentLayout();
        connections.push_back(QObject::connect(document, &QTextDocument::contentsChange,
                                               [this](int, int removed, int added) {
                                                   ++changes;
                                                   changedChars += removed + added;
                                               }));
        connections.push_back(QObject::connect(layout, &QAbstractTextDocumentLayout::update,
                                               [this](const QRectF&) { ++wholeUpdates; }));
        connections.push_back(QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock,
                                               [this](const QTextBlock&) { ++blockUpdates; }));
        connections.push_back(QObject::connect(layout,
                                               &QAbstractTextDocumentLayout::documentSizeChanged,
                                               [this](const QSizeF&) { ++sizeChanges; }));
    }
    ~LayoutProbe() {
        for (const auto& c : connections)
            QObject::disconnect(c);
    }
};

void PlaceCursorMidway(QPlainTextEdit& edit) {
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(edit.document()->characterCount() / 2);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
}

void Keystroke(QWidget& target, QWidget& shown, char key) {
    const QString text(QChar::fromLatin1(key));
    const int code = key >= 'a' && key <= 'z' ? Qt::Key_A + (key - 'a') : Qt::Key_0 + (key - '0');
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &release);
    Present(shown);
}

void TypingBench(benchmark::State& state, const std::string& bytes, bool message) {
    Rig& rig = TheRig();
    rig.SetForm(bytes);
    rig.SetBare(windows::BytesToDocument(bytes), message);
    PlaceCursorMidway(*rig.form.Memo1);
    PlaceCursorMidway(rig.bare);
    Present(rig.form);
    Present(rig.bare);
    const char key = message ? '7' : 'e';
    const int blockLength = rig.form.Memo1->textCursor().block().length();
    LayoutProbe probe(rig.form.Memo1->document());
    Pairing pairing(state);
    for (auto _ : state) {
        if (!pairing.Run([] {}, [&] { Keystroke(rig.bare, rig.bare, key); },
                         [&] { Keystroke(*rig.form.Memo1, *rig.form.Memo1, key); }))
            break;
    }
    CheckSame(state);
    pairing.Report(1e6, "bare_us");
    const double keys =
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["block_chars"] = blockLength;
    state.counters["doc_chars"] = rig.form.Memo1->document()->characterCount();
    state.counters["changed_chars/key"] = static_cast<double>(probe.changedChars) / keys;
    state.counters["update/key"] = static_cast<double>(probe.wholeUpdates) / keys;
    state.counters["updateBlock/key"] = static_cast<double>(probe.blockUpdates) / keys;
}

void BM_Typing_Text1MB(benchmark::State& state) {
    TypingBench(state, TheData().smallText, false);
}
void BM_Typing_Text10MB(benchmark::State& state) {
    TypingBench(state, TheData().text, false);
}
void BM_Typing_Message500k(benchmark::State& state) {
    TypingBench(state, TheData().message500k, true);
}
void BM_Typing_Message2M(benchmark::State& state) {
    TypingBench(state, TheData().message2M, true);
}

// ---- 3. Peak memory, in child processes ----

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
        state.counters["text_MB"] = oursText;
        state.counters["bare_text_MB"] = bareText;
        state.counters["text_ratio"] = oursText / bareText;
        state.counters["rss_MB"] = ours.at("rss_kb") / 1024;
        state.counters["bare_rss_MB"] = bare.at("rss_kb") / 1024;
        // The reader ends the last line, so a message has one character more.
        if (std::abs(ours.at("chars") - bare.at("chars")) > 1)
            state.SkipWithError("the two children hold different texts");
    }
}

void BM_Memory_Text10MB(benchmark::State& state) {
    MemoryBench(state, TheData().files.text);
}
void BM_Memory_Message2M(benchmark::State& state) {
    MemoryBench(state, TheData().files.message2M);
}

// ---- 5. Start-up, in child processes ----

double StartupMs(const char* who) {
    std::int64_t started = 0;
    const auto values = bench::RunSelf({"startup", who}, started);
    return (values.at("painted_ns") - static_cast<double>(started)) * 1e-6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_Startup(benchmark::State& state) {
    for (auto _ : state) {
        StartupMs("form"); // the first of each fills the caches
        StartupMs("bare");
        std::vector<double> ours, bare;
        for (int i = 0; i < 9; ++i) {
            ours.push_back(StartupMs("form"));
            bare.push_back(StartupMs("bare"));
        }
        const double oursMs = Median(ours), bareMs = Median(bare);
        state.SetIterationTime(oursMs * 1e-3);
        state.counters["bare_ms"] = bareMs;
        state.counters["ratio"] = oursMs / bareMs;
    }
}

void Register() {
    using Fn = void (*)(benchmark::State&);
    const auto command = [](const char* name, Fn fn) {
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(3)->Unit(
            benchmark::kMillisecond);
    };
    command("Command/Open_Text10MB", BM_Command_Open_Text10MB);
    command("Command/Encrypt_Text10MB", BM_Command_Encrypt_Text10MB);
    command("Command/SaveAs_Message20M", BM_Command_SaveAs_Message20M);
    command("Command/Open_Message20M", BM_Command_Open_Message20M);
    command("Command/Decrypt_Message20M", BM_Command_Decrypt_Message20M);
    command("Command/Save_Text10MB", BM_Command_Save_Text10MB);
    benchmark::RegisterBenchmark("Show/Message2M", BM_Show_Message2M)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    const auto typing = [](const char* name, Fn fn, int keys) {
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(keys)->Unit(
            benchmark::kMicrosecond);
    };
    typing("Typing/Text1MB", BM_Typing_Text1MB, 200);
    typing("Typing/Text10MB", BM_Typing_Text10MB, 200);
    typing("Typing/Message500k", BM_Typing_Message500k, 10);
    typing("Typing/Message2M", BM_Typing_Message2M, 5);
    const auto child = [](const char* name, Fn fn) {
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(1)->Unit(
            benchmark::kMillisecond);
    };
    child("Memory/Text10MB", BM_Memory_Text10MB);
    child("Memory/Message2M", BM_Memory_Message2M);
    child("Startup", BM_Startup);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], bench::ChildFlag) == 0)
        return bench::RunChild(argc, argv);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theRig.reset(); // the widgets go before the application
    if (theData)
        bench::RemoveBenchFiles(theData->files);
    return 0;
}

// The real main window with only its dialogs and message boxes scripted, and
// what the robustness tests need around it: raw file access that bypasses the
// code under test, an independent reading of the line rules, a watchdog for
// calls that might block, and re-running the test program as a child.
#pragma once

#include "editor/windowops.h"
#include "windows/encrypt.h"
#include "windows/textview.h"

#include <QByteArray>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace robustness {

inline constexpr std::string_view SaveQuestion = "Do you want to save before?";
inline constexpr std::string_view BadPassword = "Bad password!";
inline constexpr std::string_view OutOfMemory = "Out of memory.";
inline constexpr std::string_view AccessDenied = "File access denied.";
inline constexpr std::string_view DiskFull = "Disk full.";

struct Question {
    std::string message;
    editor::Buttons buttons = editor::Buttons::Ok;
    bool operator==(const Question&) const = default;
};

// The commands, text area and file layer are the real ones; the dialogs take
// their answers from queues. A dialog asked for with nothing queued answers
// Cancel and is recorded, so that a test never blocks on a modal box.
class ScriptedForm : public TForm1 {
public:
    std::deque<std::optional<std::string>> openNames;
    std::deque<std::optional<std::string>> saveNames;
    std::deque<editor::Answer> answers;

    std::vector<Question> questions;
    std::vector<std::string> errors;
    std::vector<std::string> unexpected;

    std::optional<std::string> RunOpenDialog(std::string_view fileName, std::string_view filter,
                                             int filterIndex) override;
    std::optional<std::string> RunSaveDialog(std::string_view fileName, std::string_view filter,
                                             int filterIndex) override;
    editor::Answer Confirm(std::string_view message, editor::Buttons buttons) override;
    void ShowError(std::string_view message) override;

    void ClearRecords();
    // File > Open of `name`; a modified document asks the save question first.
    void OpenThroughMenu(const std::string& name);
    // The password as the user would type it into the password field.
    void TypePassword(std::string_view bytes);
};

// Types `text` into `widget` key by key, characters beyond Latin-1 included.
void TypeText(QWidget* widget, const QString& text);

// QCOMPARE prints these; it would print nothing of the standard types.
QByteArray AsBytes(std::string_view bytes);
QStringList AsList(const std::vector<std::string>& messages);
QStringList AsList(const std::set<std::string>& names);
QStringList AsList(const std::vector<Question>& questions);

// A helper's failed QVERIFY returns from the helper only; this ends the test too.
#define CHECKED(call)                                                                              \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// Raw access for fixtures and checks; a failure throws std::runtime_error.
std::string RawRead(const std::string& name);
void RawWrite(const std::string& name, std::string_view bytes);
std::set<std::string> Entries(const std::string& folder);
std::uint64_t FreeBytes(const std::string& folder);
// Writes `total` bytes of numbered lines, each `lineLength` bytes with its CR
// LF, so that a lost, doubled or moved line shows.
void WriteNumberedLines(const std::string& name, std::uint64_t total, std::size_t lineLength);

// The reader's line rules, byte by byte: CR or CR LF ends a line, a lone LF is
// text, byte 26 ends the file, a NUL drops the rest of its line and the line's
// CR LF; every other line is followed by CR LF.
std::string ReferenceLines(std::string_view fileBytes);

// Bytes from a fixed generator, each drawn from `alphabet` (all 256 when empty).
std::string RandomBytes(std::uint32_t seed, std::size_t size, std::string_view alphabet = {});

// Text for messages: printable, control bytes as \xNN, cut after `limit` bytes.
std::string Printable(std::string_view bytes, std::size_t limit = 80);
// Empty when equal; otherwise where the two first differ, with what each holds there.
std::string Difference(std::string_view actual, std::string_view expected);

// Built with AddressSanitizer or run under it (TAVRINEL_SANITIZED=1): memory
// limits and files of hundreds of megabytes are left out there.
bool Sanitized();

// What the system could still give this process, from /proc/meminfo.
std::uint64_t AvailableMemory();

// The peak resident size of this process so far.
std::uint64_t PeakResidentBytes();

// Aborts the process with `what` when not dismissed within `seconds`, so that a
// call that blocks shows as a failure instead of hanging the suite.
class Watchdog {
public:
    Watchdog(std::string what, int seconds);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

struct ChildResult {
    bool hung = false;
    bool crashed = false;
    int code = 0; // the exit code, or the signal when crashed
    QByteArray output;

    // "exit 0", "killed by signal 6 (Aborted)", "hung"
    std::string Describe() const;
    // The lines of output that start with `prefix`, without it.
    QStringList Lines(const QByteArray& prefix) const;
};

// Runs this test program again with `arguments`, stdout and stderr merged.
ChildResult RunSelf(const QStringList& arguments, int timeoutMs,
                    const QStringList& extraEnvironment = {});

// Exit code of a child that could not set up what the case needs.
inline constexpr int ChildSkipped = 77;

} // namespace robustness

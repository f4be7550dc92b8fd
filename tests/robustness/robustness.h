// What the robustness tests need around the scripted main window: an
// independent reading of the line rules, a watchdog for calls that might
// block, and re-running the test program as a child.
#pragma once

#include "editor/windowops.h"
#include "tests/support/keys.h"
#include "tests/support/qt_bytes.h"
#include "tests/support/scripted_form.h"
#include "textview/textview.h"
#include "windows/encrypt.h"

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

namespace robustness_test {

inline constexpr std::string_view SaveQuestion = "Do you want to save before?";
inline constexpr std::string_view BadPassword = "Bad password!";
inline constexpr std::string_view OutOfMemory = "Out of memory.";
inline constexpr std::string_view AccessDenied = "File access denied.";
inline constexpr std::string_view DiskFull = "Disk full.";

using Question = support::ConfirmCall;
using support::Entries;
using support::RawRead;
using support::RawWrite;
using support::ScriptedForm;
using support::ToQt;
using support::TypeKeys;

// QCOMPARE prints these; it would print nothing of the standard types.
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

// Checks that bypass the code under test; a failure throws std::runtime_error.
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

// A child's first step under a limit: its output unbuffered, so that what it
// printed survives however it ends, then into the memory group of
// `procsFile`, or under an address-space limit of `bytes`. False, with a
// "skip: " line saying why, when the limit cannot be had.
bool ChildEntersGroup(const std::string& procsFile);
bool ChildLimitsAddressSpace(std::uint64_t bytes);

} // namespace robustness_test

/*
 * Makes and reads back test files with plain system calls, and runs the test program again as a
 * child under a limit. A parent calls RunSelf; the child enters its memory group or address-space
 * limit before its real work and reports by printing prefixed lines, which the parent picks out of
 * ChildResult with Lines. Failed system calls on files end in a thrown std::runtime_error, while a
 * limit that cannot be had is only printed and returned as false. A watchdog thread covers calls
 * that may block within one process.
 */
#include "robustness.h"

#include "tests/support/memory_group.h"

#include "tests/support/slow_reader.h"

#include <QCoreApplication>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRINEL_ASAN_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Clang may reach both definitions; repeating a macro with the same value is allowed.
#define TAVRINEL_ASAN_BUILD 1
#endif

namespace robustness_test {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// One write may take fewer bytes than asked, so the loop goes on from where the last one stopped,
// and a call interrupted by a signal is repeated. On failure the descriptor is closed here, before
// the throw, so the caller must not close it again.
void WriteFully(int fd, const char* p, std::size_t n, const std::string& name) {
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            ::close(fd);
            Fail("write " + name);
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
}

// Line `index`: its number, then letters that shift with it.
void AppendNumberedLine(std::string& out, std::uint64_t index, std::size_t lineLength) {
    // Built once, 4108 letters long. The append below copies no more than is left after its
    // starting letter, so in a longer line the resize fills the remainder with NUL bytes.
    static const std::string letters = [] {
        std::string repeated;
        while (repeated.size() < 4096)
            repeated += "abcdefghijklmnopqrstuvwxyz";
        return repeated;
    }();
    const std::size_t start = out.size();
    // Room is kept for CR LF, so lineLength must be at least 2 or this wraps around. With index 12
    // and lineLength 10 the body is 8: "12 " takes 3, the letters start at (12 + 3) % 26 = 15, and
    // the line is "12 pqrst" and CR LF.
    const std::size_t body = lineLength - 2;
    out += std::to_string(index);
    out += ' ';
    const std::size_t used = out.size() - start;
    if (used < body)
        out.append(letters, (index + used) % 26, body - used);
    // Also cuts the number itself when it is longer than the body.
    out.resize(start + body);
    out += "\r\n";
}

} // namespace

QStringList AsList(const std::vector<std::string>& messages) {
    QStringList list;
    for (const std::string& message : messages)
        list << QString::fromStdString(message);
    return list;
}

QStringList AsList(const std::set<std::string>& names) {
    return AsList(std::vector<std::string>(names.begin(), names.end()));
}

QStringList AsList(const std::vector<Question>& questions) {
    QStringList list;
    for (const Question& question : questions)
        list << QString::fromStdString(question.message) +
                    (question.buttons == editor::Buttons::Ok ? QStringLiteral(" [Ok]")
                                                             : QStringLiteral(" [Yes No Cancel]"));
    return list;
}

std::uint64_t FreeBytes(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        Fail("statvfs " + folder);
    // f_bavail counts what an unprivileged process may use, in units of f_frsize.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

void WriteNumberedLines(const std::string& name, std::uint64_t total, std::size_t lineLength) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("create " + name);
    std::string chunk;
    std::uint64_t index = 0, written = 0;
    while (written < total) {
        chunk.clear();
        while (chunk.size() < (1u << 20) && written + chunk.size() < total)
            AppendNumberedLine(chunk, index++, lineLength);
        // Lines are built whole, so the last chunk can overshoot. For a total of 25 with 10-byte
        // lines, three lines are built and 25 bytes written, which leaves the last line without
        // its CR LF.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - written));
        WriteFully(fd, chunk.data(), n, name);
        written += n;
    }
    // Some file systems report a failed write only on close.
    if (::close(fd) != 0)
        Fail("close " + name);
}

std::string ReferenceLines(std::string_view fileBytes) {
    return support::ReadLinesByteAtATime(fileBytes);
}

std::string RandomBytes(std::uint32_t seed, std::size_t size, std::string_view alphabet) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes with every
    // library; the distributions carry no such promise, hence the plain mask and remainder.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        const std::uint32_t r = generator();
        b = alphabet.empty() ? static_cast<char>(r & 0xFF) : alphabet[r % alphabet.size()];
    }
    return bytes;
}

// The limit counts input bytes; an escaped one takes four characters of the result.
std::string Printable(std::string_view bytes, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    if (bytes.size() > limit)
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::string Difference(std::string_view actual, std::string_view expected) {
    if (actual == expected)
        return {};
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // Starts up to 16 bytes early for context: a difference at 100 shows bytes 84 to 131. When one
    // text is the beginning of the other, the difference is at the shorter one's end.
    const std::size_t from = at < 16 ? 0 : at - 16;
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
           ", first difference at " + std::to_string(at) + ": actual \"" +
           Printable(actual.substr(std::min(from, actual.size())), 48) + "\", expected \"" +
           Printable(expected.substr(std::min(from, expected.size())), 48) + "\"";
}

bool Sanitized() {
#ifdef TAVRINEL_ASAN_BUILD
    return true;
#else
    const char* flag = std::getenv("TAVRINEL_SANITIZED");
    return flag && std::string_view(flag) == "1";
#endif
}

std::uint64_t AvailableMemory() {
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    // Stays 0 when no line matches, the same answer as for a file that cannot be opened.
    while (std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            break;
    std::fclose(info);
    return static_cast<std::uint64_t>(kib) * 1024;
}

std::uint64_t PeakResidentBytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// The thread uses the mutex, the condition and the flag at once, so thread_ must stay the last
// member declared: members are initialised in that order. The predicate makes spurious wake-ups
// harmless and ends the wait at once if the flag was set before it began.
Watchdog::Watchdog(std::string what, int seconds)
    : thread_([this, what = std::move(what), seconds] {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
              std::fprintf(stderr, "FAIL! %s did not return within %d s: it hangs\n", what.c_str(),
                           seconds);
              std::fflush(stderr);
              std::abort();
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the change cannot fall between the thread's check of the flag and
        // its going to sleep, where the notification would be lost. The join then keeps the
        // members alive until the thread has finished with them.
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

std::string ChildResult::Describe() const {
    // Comes first because a hung child never had its code filled in.
    if (hung)
        return "hung";
    if (crashed)
        return "killed by signal " + std::to_string(code) + " (" + ::strsignal(code) + ")";
    return "exit " + std::to_string(code);
}

QStringList ChildResult::Lines(const QByteArray& prefix) const {
    QStringList found;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(prefix))
            found << QString::fromLocal8Bit(line.mid(prefix.size()));
    return found;
}

// Needs a QCoreApplication in the caller, since the program's path is taken from it. The call
// blocks until the child ends or the timeout passes.
ChildResult RunSelf(const QStringList& arguments, int timeoutMs,
                    const QStringList& extraEnvironment) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QStringList environment = QProcess::systemEnvironment();
    environment << extraEnvironment;
    child.setEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildResult result;
    if (!child.waitForStarted(10000)) {
        result.crashed = true;
        result.output = child.errorString().toLocal8Bit();
        return result;
    }
    if (!child.waitForFinished(timeoutMs)) {
        result.hung = true;
        child.kill();
        // Waits for the killed child to end, so that the output read below includes what it
        // printed before it hung.
        child.waitForFinished(10000);
    } else {
        result.crashed = child.exitStatus() == QProcess::CrashExit;
        result.code = child.exitCode();
    }
    result.output = child.readAll();
    return result;
}

bool ChildEntersGroup(const std::string& procsFile) {
    // Must come before anything is printed: setvbuf is only valid on a stream not yet used.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string why;
    if (support::MemoryGroup::Enter(procsFile, why))
        return true;
    std::printf("skip: %s\n", why.c_str());
    return false;
}

bool ChildLimitsAddressSpace(std::uint64_t bytes) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Lowers the hard limit too, so an unprivileged child cannot raise it again. Beyond this limit
    // allocations fail with an error the program can handle, unlike in a memory group, where the
    // kernel may kill it.
    const rlimit bound{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &bound) == 0)
        return true;
    std::printf("skip: setrlimit(RLIMIT_AS): %s\n", std::strerror(errno));
    return false;
}

} // namespace robustness_test

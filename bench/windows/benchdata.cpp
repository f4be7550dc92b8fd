/*
 * Builds repeatable test prose, lays out the files for a run, and offers bare system-call and
 * code-page routines to compare against. ProseText turns its word list into single bytes through
 * BareBytes, which looks characters up in the same table that BareText reads the other way.
 * MakeBenchFiles creates the folder and fills it through WriteWhole, and its result is what
 * RemoveBenchFiles later needs. WriteWhole and ReplaceBare share one write loop, but only
 * ReplaceBare syncs and renames. Failures when creating, reading or writing files are thrown
 * through Fail, while removal ignores them and StatusKb returns -1.
 */
#include "bench/windows/benchdata.h"

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

// Takes the reason from errno, so call it straight after the failing call, before another one can
// overwrite it.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Words as they would be typed, turned into the code page once.
constexpr std::array Words = {
    "the",     "and",        "of",      "to",      "a",        "in",        "that",    "it",
    "was",     "for",        "on",      "with",    "as",       "his",       "her",     "they",
    "at",      "by",         "from",    "river",   "window",   "letter",    "morning", "garden",
    "café",    "crème",      "brûlée",  "élève",   "déjà",     "façade",    "naïve",   "über",
    "Müller",  "Grüße",      "Zürich",  "fiancée", "résumé",   "très",      "où",      "à",
    "señor",   "mañana",     "œuvre",   "Ærø",     "smörgås",  "coöperate", "piñata",  "Ångström",
    "château", "Noël",       "Bjørn",   "São",     "Kraków",   "façon",     "être",    "naïveté",
    "quietly", "afterwards", "because", "nothing", "remember", "between",   "across",  "silence",
};

// Windows-1252 from 0x80 to 0x9F; the rest of the table is Latin-1.
constexpr char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Returns -1 for a character the code page lacks. U+0153 (œ) is entry 28 of the table, so it
// becomes 0x80 + 28 = 0x9C.
int ByteOf(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (High[i] == c)
            return 0x80 + i;
    return -1;
}

// Advances the caller's seed, wrapping at 32 bits. The low bits of such a generator repeat after
// short periods, so they are shifted out before callers take a small remainder.
std::uint32_t Next(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

} // namespace

// The result never exceeds size but is usually a little shorter, since a line that would not fit
// is dropped whole. It is empty if not even the first line fits.
std::string ProseText(std::size_t size) {
    // Converted before wrapping so that size() counts columns: "café" is four bytes here but five
    // in UTF-8.
    std::array<std::string, Words.size()> words;
    for (std::size_t i = 0; i < Words.size(); ++i)
        words[i] = BareBytes(QString::fromUtf8(Words[i]));

    constexpr std::size_t Columns = 78; // and CR LF makes 80
    std::string text;
    text.reserve(size);
    std::string line;
    std::uint32_t seed = 20240601u;
    bool sentenceStart = true;
    std::uint32_t linesLeft = 8;
    for (;;) {
        std::string word = words[Next(seed) % words.size()];
        // Only plain a to z is raised; a word starting with an accented letter keeps its small
        // one.
        if (sentenceStart && word[0] >= 'a' && word[0] <= 'z')
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        sentenceStart = false;
        const std::uint32_t mark = Next(seed) % 16;
        if (mark == 0) {
            word += '.';
            sentenceStart = true;
        } else if (mark == 1) {
            word += ',';
        }
        // The word already carries its full stop or comma, so the mark counts towards the width. A
        // word that does not fit opens the next line.
        if (!line.empty() && line.size() + 1 + word.size() > Columns) {
            line += "\r\n";
            // The blank line joins the line before it, so both are added or neither. The first
            // paragraph has 8 lines, later ones 4 to 11.
            if (--linesLeft == 0) {
                line += "\r\n";
                linesLeft = 4 + Next(seed) % 8;
            }
            if (text.size() + line.size() > size)
                break;
            text += line;
            line.clear();
        }
        if (!line.empty())
            line += ' ';
        line += word;
    }
    return text;
}

BenchFiles MakeBenchFiles(const std::string& textBytes, const std::string& messageBytes,
                          std::string_view message2MBytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/windows_bench.XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data()))
        Fail("mkdtemp");
    BenchFiles files;
    files.folder = pattern;
    files.text = files.folder + "/prose.txt";
    files.message = files.folder + "/message.txt";
    files.message2M = files.folder + "/message2m.txt";
    // The two save targets are only named here; no file is created for them.
    files.saved = files.folder + "/saved.txt";
    files.bareSaved = files.folder + "/bare-saved.txt";
    WriteWhole(files.text, textBytes);
    WriteWhole(files.message, messageBytes);
    WriteWhole(files.message2M, message2MBytes);
    return files;
}

void RemoveBenchFiles(const BenchFiles& files) {
    // With an error code passed in, remove_all reports a failure there instead of throwing.
    std::error_code error;
    std::filesystem::remove_all(files.folder, error);
}

std::string ReadBare(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("open " + name);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        Fail("fstat");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t used = 0;
    // One read may return fewer bytes than asked. An end of file before the size fstat gave counts
    // as a failure, and an empty file skips the loop.
    while (used < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n <= 0)
            Fail("read");
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

namespace {

void WriteFd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            Fail("write");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void ReplaceBare(const std::string& name, std::string_view bytes) {
    const std::string temporary = name + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("open " + temporary);
    WriteFd(fd, bytes);
    // Synced before the rename, so the name does not come to stand for data still waiting to reach
    // the disk.
    if (::fsync(fd) != 0)
        Fail("fsync");
    ::close(fd);
    if (::rename(temporary.c_str(), name.c_str()) != 0)
        Fail("rename");
}

void WriteWhole(const std::string& name, std::string_view bytes) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("open " + name);
    WriteFd(fd, bytes);
    ::close(fd);
}

QString BareText(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0x93 would be negative; as unsigned it picks entry
        // 19, U+201C.
        const auto b = static_cast<unsigned char>(byte);
        *out++ = b >= 0x80 && b < 0xA0 ? High[b - 0x80] : b;
    }
    return text;
}

std::string BareBytes(const QString& text) {
    // Each break grows by one byte, so "a\nb" needs 3 + 1 = 4 and the buffer is sized exactly.
    const qsizetype breaks = text.count(QChar(u'\n'));
    std::string bytes(static_cast<std::size_t>(text.size() + breaks), '\0');
    char* out = bytes.data();
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            const int b = ByteOf(c);
            *out++ = static_cast<char>(b < 0 ? '?' : b);
        }
    }
    return bytes;
}

long StatusKb(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char row[256];
    long kb = -1;
    const std::size_t length = std::strlen(key);
    // The colon test demands the whole key: "Vm" does not match the "VmHWM:" row. strtol then
    // skips the blanks and stops before the unit.
    while (std::fgets(row, sizeof row, status))
        if (std::strncmp(row, key, length) == 0 && row[length] == ':') {
            kb = std::strtol(row + length + 1, nullptr, 10);
            break;
        }
    std::fclose(status);
    return kb;
}

void Present(QWidget& widget) {
    QCoreApplication::processEvents();
    widget.repaint();
}

} // namespace bench

// Kills saves at random moments and counts what each kill leaves: whether the
// file holds exactly the old or exactly the new bytes, which of the program's
// temporary files and in-place copies stay, and whether the next save clears
// them. A child process runs the program's own Save command (Save1Click, as
// Ctrl+S does) on a large text and is sent SIGKILL at a random point of it.
//
//   cmake --build build --target kill_run
//   build/tools/kill_run [--kills 60] [--small-mb 40] [--large-mb 120]
//                        [--roads rename,inplace,links] [--seed N] [--verbose]
//
// Roads: "rename" is the ordinary save (a temporary file renamed over the
// file); "inplace" a folder that refuses new files, so the file is written
// in place with the old bytes kept in $XDG_CACHE_HOME/tavrinel; "links" a
// file with two names, written in place with the old bytes kept beside it.
// The tries alternate between a save that grows the file and one that
// shrinks it. Each kill lands while the save runs: a save that ended first
// is tried again. The delays are drawn up to the time of an uncut save.
//
// Works in a fresh folder under $TMPDIR (or /tmp), on the disk that holds it.
// Run as root, the saves run as user nobody: root would be let into the
// refusing folder. The folder must then be one that everyone may enter.
#include "editor/commands.h"
#include "editor/state.h"
#include "editor/windowops.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Serves as user and as group id: when the tool runs as root, the scratch files are given to it
// and the saving child becomes it.
constexpr uid_t Nobody = 65534;
constexpr char DocName[] = "doc.txt";
constexpr char LinkName[] = "other name.txt";
// MakeText makes only small letters and line breaks, so a file that holds these bytes, spaces and
// all, can only come from the save after the kill.
constexpr char NextText[] = "the next save\r\n";

// The run's own folder, removed also when the run stops halfway.
std::string scratch;

// Does its best and reports nothing, since it also runs on the way out of Die. The road folders
// lie directly in the scratch folder, so one level of chmod reaches the refusing one.
void RemoveScratch() {
    if (scratch.empty())
        return;
    std::error_code error;
    // The refusing folder would keep an ordinary user from emptying it.
    for (const auto& entry : std::filesystem::directory_iterator(scratch, error))
        ::chmod(entry.path().c_str(), 0755);
    std::filesystem::remove_all(scratch, error);
}

// std::exit does not unwind the stack, so no destructor in main could clear the folder; it is
// removed here by hand. While `scratch` is still empty, as for a bad option, nothing is removed.
[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "kill_run: %s\n", what.c_str());
    RemoveScratch();
    std::exit(2);
}

[[noreturn]] void DieErrno(const std::string& what) {
    Die(what + ": " + std::strerror(errno));
}

// Just the text area, for the Save command; nothing else is asked of it.
class TextOnlyWindow : public editor::WindowOperations {
public:
    // The parent fills the document before it forks, so the child starts with the text in memory
    // and the timed part holds none of this work.
    void SetText(std::string_view text) { memo_.SetText(text, false); }

    textmodel::Document& Memo() override { return memo_; }
    void CutMemo() override {}
    void CopyMemo() override {}
    void PasteMemo() override {}
    void SelectAllMemo() override {}
    std::string PasswordText() const override { return {}; }
    void SetPasswordText(std::string_view) override {}
    // Both dialogs answer at once with no name and Confirm answers Cancel, so a run never waits
    // for a user.
    std::optional<std::string> RunOpenDialog(std::string_view, std::string_view, int) override {
        return std::nullopt;
    }
    std::optional<std::string> RunSaveDialog(std::string_view, std::string_view, int) override {
        return std::nullopt;
    }
    editor::Answer Confirm(std::string_view, editor::Buttons) override {
        return editor::Answer::Cancel;
    }
    void ShowError(std::string_view) override {}
    void ShowContactWindow() override {}
    void BeginWork(editor::WorkKind) override {}
    bool Progress(double) override { return true; }
    void EndWork() override {}

private:
    textmodel::Document memo_;
};

// Lines of letters in CR LF, different for each seed: a block of the wrong
// text, or one out of its place, does not match.
std::string MakeText(std::size_t size, std::uint64_t seed) {
    // Each line takes 72 bytes: 70 letters, then CR at 70 and LF at 71. The size need not be a
    // multiple of that: 40 MiB leaves 16 letters at the end without a break.
    std::string text(size, '\0');
    // The + 1 keeps seed 0 from giving state 0, which the shifts below would never leave: every
    // letter would be 'a'.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t at = 0; at < size; ++at) {
        if (at % 72 == 70) {
            text[at] = '\r';
        } else if (at % 72 == 71) {
            text[at] = '\n';
        } else {
            // An xorshift step, taken for letters only. It depends on nothing but the seed, so the
            // same seed and size give the same bytes in every run.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            text[at] = static_cast<char>('a' + x % 26);
        }
    }
    return text;
}

// Nothing comes back only when the file cannot be opened, which RunRoad counts as missing. An
// empty file gives an empty string, and a failed read ends the whole run.
std::optional<std::string> ReadFile(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::string bytes;
    // Only spares the string from growing step by step; the loop below reads to the end of the
    // file whatever size was reported.
    if (::fstat(fd, &st) == 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            DieErrno("read " + name);
        if (n == 0)
            break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The file is handed to the saving user because root may have made it; otherwise the child,
// running as nobody, could not write it in place. For an ordinary user the owner stays the same.
void WriteFile(const std::string& name, std::string_view bytes, uid_t owner, gid_t group) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        DieErrno("create " + name);
    // A write may take fewer bytes than asked, so each one goes on from `done`. With no bytes the
    // loop does not run and an empty file is left.
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            DieErrno("write " + name);
        done += static_cast<std::size_t>(n);
    }
    // The old text is on the disk before the save starts, as a real file is.
    if (::fsync(fd) != 0 || ::fchown(fd, owner, group) != 0)
        DieErrno("sync " + name);
    ::close(fd);
}

// A folder that cannot be opened counts as empty. LeftoversOf relies on this for the tavrinel
// folder in the cache, which may not exist.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        // Copied at once, since the next readdir may overwrite the entry.
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorted, the leftovers come out the same way each time in the
    // verbose lines.
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the folder itself with its owner and mode. The names are all gathered before the first
// removal, so the folder does not change while it is being read.
void EmptyFolder(const std::string& folder) {
    for (const std::string& name : Entries(folder)) {
        std::error_code error;
        std::filesystem::remove_all(folder + "/" + name, error);
    }
}

enum class Road { Rename, InPlace, Links };

// The same spellings are read by --roads and name the scratch folders, so a change here must be
// made in main's option loop too.
const char* RoadName(Road road) {
    switch (road) {
    case Road::Rename:
        return "rename";
    case Road::InPlace:
        return "inplace";
    case Road::Links:
        return "links";
    }
    return "?";
}

// The scratch folders of one road and the user the saves run as.
struct Place {
    Road road;
    std::string folder; // holds the file
    std::string cache;  // XDG_CACHE_HOME of the saves
    uid_t user;
    gid_t group;
    std::string Doc() const { return folder + "/" + DocName; }
};

// The order matters: the folder is opened up first, because the last try on the in-place road left
// it at 0555 and an ordinary user could not empty it. The mode that refuses comes last, once the
// file has been made inside.
void Prepare(const Place& place, std::string_view old) {
    ::chmod(place.folder.c_str(), 0755);
    EmptyFolder(place.folder);
    EmptyFolder(place.cache);
    WriteFile(place.Doc(), old, place.user, place.group);
    if (place.road == Road::Links &&
        ::link(place.Doc().c_str(), (place.folder + "/" + LinkName).c_str()) != 0)
        DieErrno("link");
    // Without the write bit the folder takes no new names and lets none be renamed or removed, but
    // a file already in it can still be opened for writing.
    if (place.road == Road::InPlace && ::chmod(place.folder.c_str(), 0555) != 0)
        DieErrno("chmod");
}

// Ended: the child reported that the save returned. Killed: it died of SIGKILL before any report.
// Failed: an exception, or any other end without a report.
enum class Outcome { Ended, Killed, Failed };

struct SaveRun {
    Outcome outcome;
    double seconds;    // from the start of the save to its end or its kill
    std::string error; // when the save raised one
};

// Runs the Save command on `text` in a child of the saving user; kills it
// `delay` after the save began, or lets it end when there is no delay.
SaveRun RunSave(const Place& place, const std::string& text, std::optional<Clock::duration> delay) {
    // All this is built before the fork and inherited by the child. The child reports over a pipe:
    // "R" when it is about to save, then "D" or "E" with the error's text.
    editor::EditorState state;
    state.CurrentFileName = place.Doc();
    state.Modified = 1;
    TextOnlyWindow window;
    window.SetText(text);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        DieErrno("pipe");
    // Output still in the buffers would be copied into the child by the fork and could then be
    // written twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        DieErrno("fork");
    // The child never leaves this branch: it goes by _exit, which runs no exit handlers and
    // flushes none of the buffers it shares in copy with the parent.
    if (pid == 0) {
        ::close(report[0]);
        // Groups go first and the user last, since a process that has given up root may no longer
        // change its groups. An exit here comes before the "R", so the parent stops the run.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
             ::setresuid(Nobody, Nobody, Nobody) != 0))
            ::_exit(3);
        ::setenv("XDG_CACHE_HOME", place.cache.c_str(), 1);
        ::setenv("HOME", place.cache.c_str(), 1);
        (void)!::write(report[1], "R", 1);
        std::string message = "D";
        try {
            editor::Save1Click(state, window);
        } catch (const std::exception& e) {
            message = std::string("E") + e.what();
        }
        (void)!::write(report[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(report[1]);
    // The parent has closed its own writing end above. So a child that dies before its "R" gives
    // end of file here, where the read would otherwise wait forever.
    char ready = 0;
    if (::read(report[0], &ready, 1) != 1 || ready != 'R') {
        ::waitpid(pid, nullptr, 0);
        Die("the saving child did not start (as root it must be able to become nobody)");
    }
    // The clock starts at the "R", so the fork and the change of user are not counted, neither in
    // the measured times nor in the delay.
    const Clock::time_point start = Clock::now();
    if (delay) {
        // The child may have ended by now. It has not been waited for yet, so its pid cannot have
        // passed to another process, and the signal then changes nothing.
        std::this_thread::sleep_until(start + *delay);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // With a delay this is never less than the delay, even if the save ended early, because the
    // wait begins after the sleep. Only Calibrate uses it, and it passes no delay.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string message;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    // The report is looked at before the signal. A child killed between its "D" and its _exit had
    // finished the save, so it counts as Ended and not as a kill.
    if (message.starts_with("E"))
        return {Outcome::Failed, seconds, message.substr(1)};
    if (message == "D")
        return {Outcome::Ended, seconds, {}};
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return {Outcome::Killed, seconds, {}};
    // For instance a crash by another signal, or a child that was not stopped by our kill and
    // still wrote nothing.
    return {Outcome::Failed, seconds, "the child ended without a word"};
}

enum class Kind { Temporary, Copy, Other };

struct Leftover {
    std::string path;
    Kind kind;
    off_t size;
};

// What is in the folders besides the file (and its other name).
std::vector<Leftover> LeftoversOf(const Place& place) {
    // A temporary file is ".doc.txt.tavrinel-" and exactly six more characters, 24 in all. A copy
    // is any name that begins with "doc.txt.tavrinel-old", whatever follows. The leading dot keeps
    // the two apart.
    const std::string temporaryPrefix = std::string(".") + DocName + ".tavrinel-";
    const std::string copyPrefix = std::string(DocName) + ".tavrinel-old";
    std::vector<Leftover> found;
    auto look = [&](const std::string& folder) {
        for (const std::string& name : Entries(folder)) {
            if (folder == place.folder && (name == DocName || name == LinkName))
                continue;
            const std::string path = folder + "/" + name;
            // lstat looks at a link itself and not at what it points to.
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            // This folder is no leftover, and what lies in it is looked at on its own below. Any
            // other folder is counted as one entry and not searched.
            if (S_ISDIR(st.st_mode) && folder == place.cache && name == "tavrinel")
                continue;
            Kind kind = Kind::Other;
            if (name.starts_with(temporaryPrefix) && name.size() == temporaryPrefix.size() + 6)
                kind = Kind::Temporary;
            else if (name.starts_with(copyPrefix))
                kind = Kind::Copy;
            found.push_back({path, kind, st.st_size});
        }
    };
    look(place.folder);
    look(place.cache);
    look(place.cache + "/tavrinel");
    return found;
}

struct Tally {
    int count = 0;
    int empty = 0;
    long long bytes = 0;
    void Add(const Leftover& leftover) {
        ++count;
        // The comparison adds 1 for a file of size 0 and nothing otherwise.
        empty += leftover.size == 0;
        bytes += leftover.size;
    }
};

struct Leftovers {
    Tally temporary, copy, other;
    long long Bytes() const { return temporary.bytes + copy.bytes + other.bytes; }
    int Count() const { return temporary.count + copy.count + other.count; }
};

Leftovers Count(const std::vector<Leftover>& found) {
    Leftovers total;
    // The chain of conditions yields the chosen tally itself, not a copy, so Add changes `total`.
    for (const Leftover& leftover : found)
        (leftover.kind == Kind::Temporary ? total.temporary
         : leftover.kind == Kind::Copy    ? total.copy
                                          : total.other)
            .Add(leftover);
    return total;
}

// Every kill goes into exactly one of fileOld, fileNew, torn and missing, so these four add up to
// kills. Tries that ended first or failed stand outside them. tornOldKept is a part of torn.
struct RoadFigures {
    int kills = 0, endedFirst = 0, failed = 0;
    int fileOld = 0, fileNew = 0, torn = 0, tornOldKept = 0, missing = 0;
    int killsLeaving = 0, killsLeavingAfterNext = 0;
    Leftovers afterKill, afterNext;
    // These two count copies, while the killsLeaving figures count kills: one kill that leaves two
    // copies adds two here. "Part" is any copy that differs from the old text.
    int oldCopyWhole = 0, oldCopyPart = 0;
    // Kills that left a copy, by what the file held: old, new, torn.
    int copyBeside[3] = {};
    int nextSaveFailed = 0;
    // Set so that the first kill replaces both. PrintTable shows 0 for the first delay when there
    // was no kill.
    double firstDelay = 1e9, lastDelay = 0;
};

void Add(Leftovers& sum, const Leftovers& more) {
    // The list holds copies of its pairs, so they carry pointers: through them the additions reach
    // `sum` itself.
    for (auto [to, from] : {std::pair{&sum.temporary, &more.temporary},
                            std::pair{&sum.copy, &more.copy}, std::pair{&sum.other, &more.other}}) {
        to->count += from->count;
        to->empty += from->empty;
        to->bytes += from->bytes;
    }
}

// 15728640 gives "15 MiB", 1572864 gives "1.5 MiB" and 4096 gives "4096 B"; only sizes from 1 to
// under 10 MiB get a decimal.
std::string Size(long long bytes) {
    char text[32];
    if (bytes >= 10 << 20)
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / 1048576.0);
    else if (bytes >= 1 << 20)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%lld B", bytes);
    return text;
}

// A save run to its end, to time it and to see that it takes the road meant.
double Calibrate(const Place& place, const std::string& old, const std::string& text) {
    // Three runs, each from a fresh folder. Any that fails, takes the wrong road or leaves
    // something behind stops the tool, as the figures after the kills would then mean nothing.
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        Prepare(place, old);
        struct stat before {};
        ::stat(place.Doc().c_str(), &before);
        SaveRun save = RunSave(place, text, std::nullopt);
        if (save.outcome != Outcome::Ended)
            Die(std::string(RoadName(place.road)) + ": an uncut save failed: " + save.error);
        struct stat after {};
        ::stat(place.Doc().c_str(), &after);
        // A rename puts another file under the name, with another inode number; writing in place
        // keeps the number. The old file exists while the temporary one is made, so the two
        // numbers differ.
        const bool renamed = after.st_ino != before.st_ino;
        if (renamed != (place.road == Road::Rename))
            Die(std::string(RoadName(place.road)) + ": the save took the other road" +
                (::geteuid() == 0 ? "" : " (is the folder refused to this user?)"));
        if (ReadFile(place.Doc()) != text || !LeftoversOf(place).empty())
            Die(std::string(RoadName(place.road)) + ": an uncut save left a wrong file");
        times.push_back(save.seconds);
    }
    std::sort(times.begin(), times.end());
    // The middle one of the three, so that a single slow run does not stretch the delays: 0.30,
    // 0.31 and 0.90 s give 0.31.
    return times[1];
}

RoadFigures RunRoad(const Place& place, int kills, const std::string& small,
                    const std::string& large, std::mt19937_64& random, bool verbose) {
    RoadFigures figures;
    // [0]: the file grows from small to large; [1]: it shrinks.
    const double seconds[2] = {Calibrate(place, small, large), Calibrate(place, large, small)};
    std::printf("%-8s uncut save: %.3f s growing, %.3f s shrinking\n", RoadName(place.road),
                seconds[0], seconds[1]);
    // Tries that ended first or failed are made up for, but only up to four per kill asked for: 60
    // kills allow 240 tries. A road can therefore finish with fewer kills than were asked.
    for (int attempt = 0; figures.kills < kills && attempt < kills * 4; ++attempt) {
        const bool shrinks = attempt % 2 == 1;
        const std::string& old = shrinks ? large : small;
        const std::string& text = shrinks ? small : large;
        Prepare(place, old);
        // Drawn from the time of the same direction. That time is a middle value, so a quicker
        // save can still end before its kill.
        const double delay =
            std::uniform_real_distribution<double>(0, seconds[shrinks ? 1 : 0])(random);
        SaveRun save = RunSave(
            place, text,
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay)));
        if (save.outcome == Outcome::Failed) {
            ++figures.failed;
            std::printf("  save failed: %s\n", save.error.c_str());
            continue;
        }
        if (save.outcome == Outcome::Ended) {
            ++figures.endedFirst;
            continue;
        }
        ++figures.kills;
        figures.firstDelay = std::min(figures.firstDelay, delay);
        figures.lastDelay = std::max(figures.lastDelay, delay);

        // The file and everything beside it must be read before the next save, which replaces the
        // text and may clear the leftovers.
        const std::optional<std::string> bytes = ReadFile(place.Doc());
        const std::vector<Leftover> found = LeftoversOf(place);
        bool oldKept = false;
        for (const Leftover& leftover : found) {
            if (leftover.kind != Kind::Copy)
                continue;
            // Compared byte for byte with the old text; one whole copy among several is enough for
            // `oldKept`.
            const bool whole = ReadFile(leftover.path) == old;
            oldKept = oldKept || whole;
            ++(whole ? figures.oldCopyWhole : figures.oldCopyPart);
        }
        const char* state = "torn";
        if (!bytes) {
            ++figures.missing;
            state = "missing";
        } else if (*bytes == old) {
            ++figures.fileOld;
            state = "old";
        } else if (*bytes == text) {
            ++figures.fileNew;
            state = "new";
        } else {
            ++figures.torn;
            figures.tornOldKept += oldKept;
        }
        const Leftovers afterKill = Count(found);
        // The index follows the order old, new, torn; a missing file falls in with torn. The words
        // are compared as string views because comparing the pointers would not compare the text.
        if (afterKill.copy.count > 0)
            ++figures.copyBeside[state == std::string_view("old")   ? 0
                                 : state == std::string_view("new") ? 1
                                                                    : 2];
        Add(figures.afterKill, afterKill);
        figures.killsLeaving += !found.empty();

        // Runs without Prepare in between, so it meets exactly what the kill left. It counts as
        // good only if it ends and the file then holds these bytes and no others.
        SaveRun next = RunSave(place, NextText, std::nullopt);
        if (next.outcome != Outcome::Ended || ReadFile(place.Doc()) != NextText)
            ++figures.nextSaveFailed;
        const std::vector<Leftover> stayed = LeftoversOf(place);
        Add(figures.afterNext, Count(stayed));
        figures.killsLeavingAfterNext += !stayed.empty();
        if (verbose) {
            std::printf("  %s %3d  %s  killed after %.3f s: file %s", RoadName(place.road),
                        figures.kills, shrinks ? "shrink" : "grow  ", delay, state);
            if (bytes && state == std::string_view("torn"))
                std::printf(" (%s)", Size(static_cast<long long>(bytes->size())).c_str());
            for (const Leftover& leftover : found)
                std::printf(", %s %s", leftover.path.substr(leftover.path.rfind('/') + 1).c_str(),
                            Size(leftover.size).c_str());
            std::printf("; after the next save %zu left\n", stayed.size());
        }
    }
    return figures;
}

// Three files, one of them of size 0, give "3 (1 empty)"; without empty ones just the number
// stands.
std::string Counted(const Tally& tally) {
    std::string text = std::to_string(tally.count);
    if (tally.empty)
        text += " (" + std::to_string(tally.empty) + " empty)";
    return text;
}

// Both header lines and the row format share the same column widths, so a column must be changed
// in all three. The longer figures follow in a second pass, to keep the table in one piece.
void PrintTable(const std::vector<std::pair<Road, RoadFigures>>& roads) {
    std::printf("\n%-8s %5s %5s %4s %4s %4s %9s | %-28s %9s | %-28s %9s\n", "", "", "", "file",
                "file", "", "", "left after the kill", "", "left after the next save", "");
    std::printf("%-8s %5s %5s %4s %4s %4s %9s | %-14s %-13s %9s | %-14s %-13s %9s\n", "road",
                "kills", "ended", "old", "new", "torn", "torn+copy", "temporary", "copies", "bytes",
                "temporary", "copies", "bytes");
    for (const auto& [road, f] : roads) {
        std::printf("%-8s %5d %5d %4d %4d %4d %9d | %-14s %-13s %9s | %-14s %-13s %9s\n",
                    RoadName(road), f.kills, f.endedFirst, f.fileOld, f.fileNew, f.torn,
                    f.tornOldKept, Counted(f.afterKill.temporary).c_str(),
                    Counted(f.afterKill.copy).c_str(), Size(f.afterKill.Bytes()).c_str(),
                    Counted(f.afterNext.temporary).c_str(), Counted(f.afterNext.copy).c_str(),
                    Size(f.afterNext.Bytes()).c_str());
    }
    std::printf("\n");
    for (const auto& [road, f] : roads) {
        std::printf("%-8s kills %.3f-%.3f s into the save; %d of %d kills left something, %d "
                    "still after the next save; in-place copies: %d whole old text, %d part of "
                    "it, left by kills that left the file old %d, new %d, torn %d; other files: %d "
                    "after the kill, %d after the next save; missing file: "
                    "%d; failed saves: %d, failed next saves: %d\n",
                    RoadName(road), f.kills ? f.firstDelay : 0, f.lastDelay, f.killsLeaving,
                    f.kills, f.killsLeavingAfterNext, f.oldCopyWhole, f.oldCopyPart,
                    f.copyBeside[0], f.copyBeside[1], f.copyBeside[2], f.afterKill.other.count,
                    f.afterNext.other.count, f.missing, f.failed, f.nextSaveFailed);
    }
    std::printf("\nfile old/new: the file held exactly the old/new text after the kill; torn: "
                "neither; torn+copy: of those, with a whole copy of the old text left; ended: "
                "saves that ended before their kill, tried again; temporary: the program's "
                "temporary files; copies: in-place copies of the old text; (n empty): files of "
                "size 0 among them; bytes: all that was left, in every kill together.\n");
}

int Number(const char* text, const char* option) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // `*end` refuses anything after the digits, such as "12x", and `!*text` an empty value. The
    // upper limit also catches numbers too large for long, which strtol cuts to its greatest
    // value.
    if (!*text || *end || value < 0 || value > 100000)
        Die(std::string("bad number for ") + option + ": " + text);
    return static_cast<int>(value);
}

// A seed as the tool prints it: any unsigned 64-bit number.
std::uint64_t Seed(const char* text) {
    char* end = nullptr;
    // strtoull sets errno when the number is too large but never clears it, so an older error
    // would be taken for one here.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the number round: "-1" would become
    // 18446744073709551615.
    if (!*text || *end || *text == '-' || errno == ERANGE)
        Die(std::string("bad number for --seed: ") + text);
    return value;
}

} // namespace

int main(int argc, char* argv[]) {
    int kills = 60, smallMb = 40, largeMb = 120;
    // Printed at the start, so that --seed can bring back the same texts and the same drawn
    // delays. Where in the save a kill lands still depends on the machine.
    std::uint64_t seed = std::random_device{}();
    bool verbose = false;
    std::vector<Road> roads = {Road::Rename, Road::InPlace, Road::Links};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but comes last matches none of the branches and ends at the
        // usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--kills" && hasValue)
            kills = Number(argv[++i], "--kills");
        else if (arg == "--small-mb" && hasValue)
            smallMb = Number(argv[++i], "--small-mb");
        else if (arg == "--large-mb" && hasValue)
            largeMb = Number(argv[++i], "--large-mb");
        else if (arg == "--seed" && hasValue)
            seed = Seed(argv[++i]);
        else if (arg == "--verbose")
            verbose = true;
        else if (arg == "--roads" && hasValue) {
            roads.clear();
            std::string_view list = argv[++i];
            while (!list.empty()) {
                const std::string_view name = list.substr(0, list.find(','));
                // The last name has no comma after it, hence the limit. From "rename,links" the
                // first turn drops 7 characters, leaving "links"; the second would drop 6 but is
                // held to 5, and the loop ends.
                list.remove_prefix(std::min(list.size(), name.size() + 1));
                if (name == "rename")
                    roads.push_back(Road::Rename);
                else if (name == "inplace")
                    roads.push_back(Road::InPlace);
                else if (name == "links")
                    roads.push_back(Road::Links);
                else
                    Die("unknown road: " + std::string(name));
            }
        } else {
            std::fprintf(stderr, "usage: kill_run [--kills N] [--small-mb N] [--large-mb N] "
                                 "[--roads rename,inplace,links] [--seed N] [--verbose]\n");
            return 2;
        }
    }
    if (smallMb >= largeMb)
        Die("the small text must be smaller than the large one");

    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrinel-kill-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so it is given the string's own storage.
    if (!::mkdtemp(root.data()))
        DieErrno("mkdtemp");
    // Set only once the folder exists, so Die can never remove anything else. mkdtemp makes it for
    // its owner alone; the mode that follows lets nobody enter when root runs the tool.
    scratch = root;
    ::chmod(root.c_str(), 0755);
    const uid_t user = ::geteuid() == 0 ? Nobody : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? Nobody : ::getegid();
    std::printf("kill_run: %d kills per road, texts of %d and %d MiB, seed %llu, saves as uid "
                "%u in %s\n",
                kills, smallMb, largeMb, static_cast<unsigned long long>(seed),
                static_cast<unsigned>(user), root.c_str());
    std::mt19937_64 random(seed);
    // Made std::size_t before the shift, since from 2048 MiB on the result would not fit an int.
    const std::string small = MakeText(std::size_t(smallMb) << 20, seed);
    // Another seed, because with the same one the small text would be the beginning of the large,
    // and a file cut off or stopped just there could pass for a whole one.
    const std::string large = MakeText(std::size_t(largeMb) << 20, seed + 1);

    std::vector<std::pair<Road, RoadFigures>> results;
    for (Road road : roads) {
        Place place{road, root + "/" + RoadName(road), root + "/" + RoadName(road) + "-cache", user,
                    group};
        // Both folders belong to the saving user, who must be able to make files in them. Root
        // made them, so without the chown nobody would be refused on every road.
        for (const std::string& folder : {place.folder, place.cache}) {
            if (::mkdir(folder.c_str(), 0755) != 0 || ::chown(folder.c_str(), user, group) != 0)
                DieErrno("mkdir " + folder);
        }
        ::chmod(place.cache.c_str(), 0700);
        results.emplace_back(road, RunRoad(place, kills, small, large, random, verbose));
    }
    PrintTable(results);
    RemoveScratch();
    // Says only that the run came to its end; torn files and failed saves show in the table, not
    // in the exit code.
    return 0;
}

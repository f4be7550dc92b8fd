#include "editor/textfile.h"

#include "editor/filelayer.h"
#include "editor/ioerror.h"
#include "os/room.h"
#include "textmodel/slices.h"
#include "textmodel/textbuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace editor {

namespace {

// SplitLines scans and copies a slice at a time, so that each slice is still
// in the cache when it is copied.
constexpr std::ptrdiff_t SliceBytes = 32 << 10;

using Block = unsigned char __attribute__((vector_size(16)));

// Nonzero where one of the 16 bytes at `p` is special; reads 17 bytes.
inline Block SpecialIn(const char* p) {
    Block here, next;
    std::memcpy(&here, p, sizeof here);
    std::memcpy(&next, p + 1, sizeof next);
    return (here == 0) | (here == CtrlZ) | ((here == '\r') & ~(next == '\n'));
}

// The first byte in [p, stop) that the line rules do not copy as it is: a NUL,
// Ctrl+Z, or a CR without its LF; `stop` when there is none. The byte after a
// CR is looked at up to `end`. Most text has none, so blocks are tested whole.
const char* FindSpecial(const char* p, const char* stop, const char* end) {
    // A block reads one byte past itself, which must come before `end`.
    const char* blocksEnd = stop == end && p != end ? end - 1 : stop;
    while (blocksEnd - p >= 64) {
        Block special = SpecialIn(p) | SpecialIn(p + 16) | SpecialIn(p + 32) | SpecialIn(p + 48);
        std::uint64_t halves[2];
        std::memcpy(halves, &special, sizeof halves);
        if (halves[0] | halves[1])
            break;
        p += 64;
    }
    for (; p < stop; ++p) {
        if (*p == 0 || *p == CtrlZ || (*p == '\r' && (p + 1 == end || p[1] != '\n')))
            return p;
    }
    return stop;
}

// How many of the file's bytes the text holds, and whether a line end of its
// own follows them, when the rules change nothing but where it ends and
// whether its last line gets a line end: the usual file. Otherwise where
// the first byte the rules change stands. A large file is looked through in
// slices on several threads, the caller's own reporting.
struct Scanned {
    bool usual;
    std::size_t size; // the text's bytes when usual, else the first special
    bool addsLineEnd;
};

Scanned ScanInPlace(std::string_view bytes, WorkProgress* progress) {
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    std::atomic<std::size_t> first{bytes.size()};
    std::atomic<std::size_t> slicesDone{0};
    const auto caller = std::this_thread::get_id();
    textmodel::ForSlices(
        bytes.size(), WorkSlice, [&](std::size_t, std::size_t from, std::size_t to) {
            // Slices after a special byte already found are of no use.
            if (from < first.load(std::memory_order_relaxed)) {
                const char* special = FindSpecial(begin + from, begin + to, end);
                if (special != begin + to) {
                    auto at = static_cast<std::size_t>(special - begin);
                    std::size_t seen = first.load(std::memory_order_relaxed);
                    while (at < seen && !first.compare_exchange_weak(seen, at)) {
                    }
                }
            }
            const std::size_t done = slicesDone.fetch_add(1, std::memory_order_relaxed) + 1;
            if (std::this_thread::get_id() == caller)
                ReportWork(progress, std::min(bytes.size(), done * WorkSlice), bytes.size());
        });
    const char* special = begin + first.load();
    if (special != end && *special != CtrlZ)
        return {false, static_cast<std::size_t>(special - begin), false};
    // Every CR before `special` has its LF.
    const auto size = static_cast<std::size_t>(special - begin);
    const bool lineEnded = size == 0 || (size >= 2 && special[-2] == '\r' && special[-1] == '\n');
    return {true, size, !lineEnded};
}

// The line rules, telling `sink` what the text is made of: Keep(p, q) for
// file bytes as they are, LineEnd() for a CR LF of the reader's own. Every
// byte before `from` is known to be kept as it is. Reports every slice.
template <class Sink>
void ApplyLineRules(std::string_view fileBytes, std::size_t from, Sink& sink,
                    WorkProgress* progress) {
    const char* begin = fileBytes.data();
    const char* p = begin;
    const char* end = p + fileBytes.size();
    // Where the bytes copied as they are began: after the last line end that
    // was not, or after the last dropped part.
    const char* copiedFrom = p;
    if (from > 0) {
        sink.Keep(p, p + from);
        p += from;
    }
    const char* nextReport = progress ? p + WorkSlice : end;
    for (;;) {
        if (p >= nextReport) {
            ReportWork(progress, static_cast<std::size_t>(p - begin), fileBytes.size());
            nextReport = p + WorkSlice;
        }
        const char* stop = end - p > SliceBytes ? p + SliceBytes : end;
        const char* q = FindSpecial(p, stop, end);
        sink.Keep(p, q);
        p = q;
        if (p == stop && p != end)
            continue;
        if (p == end || *p == CtrlZ) {
            // Every CR copied had its LF: the last line ended if the copy ends
            // with one.
            if (p != copiedFrom && (p - copiedFrom < 2 || p[-2] != '\r' || p[-1] != '\n'))
                sink.LineEnd();
            return;
        }
        if (*p == '\r') {
            sink.LineEnd();
            copiedFrom = ++p;
            continue;
        }
        // A NUL: the rest of its line and its line end are dropped, unless
        // the file ends first.
        const char* cr =
            static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        const char* lineEnd = cr ? cr : end;
        if (!cr || std::memchr(p, CtrlZ, static_cast<std::size_t>(lineEnd - p)))
            return;
        p = cr + 1;
        if (p < end && *p == '\n')
            ++p;
        copiedFrom = p;
    }
}

struct AppendTo {
    std::string& text;
    void Keep(const char* p, const char* q) { text.append(p, static_cast<std::size_t>(q - p)); }
    void LineEnd() { text.append("\r\n", 2); }
};

// More stretches than a text read in place may have.
struct TooManyStretches {};

struct StretchesOf {
    const char* begin;
    std::size_t most;
    std::vector<textmodel::Stretch>& out;
    void Keep(const char* p, const char* q) {
        if (p == q)
            return;
        const auto from = static_cast<std::size_t>(p - begin);
        if (!out.empty() && out.back().from != textmodel::Stretch::LineEnd &&
            out.back().from + out.back().size == from) {
            out.back().size += static_cast<std::size_t>(q - p);
            return;
        }
        Add({from, static_cast<std::size_t>(q - p)});
    }
    void LineEnd() { Add({textmodel::Stretch::LineEnd, 2}); }
    void Add(textmodel::Stretch stretch) {
        if (out.size() == most)
            throw TooManyStretches();
        if (out.size() == out.capacity()) {
            const std::size_t more = std::min(most, std::max<std::size_t>(64, 2 * out.size()));
            os::MakeSureOfRoom(more * sizeof(textmodel::Stretch));
            out.reserve(more);
        }
        out.push_back(stretch);
    }
};

// Makes the reader's text in the file's own buffer for the usual file.
// False when it takes SplitLines.
bool SplitInPlace(FileBytes& bytes) {
    const Scanned usual = ScanInPlace(bytes.View(), nullptr);
    if (!usual.usual)
        return false;
    std::size_t size = usual.size;
    if (usual.addsLineEnd) {
        if (bytes.Capacity() < size + 2)
            return false;
        bytes.Data()[size] = '\r';
        bytes.Data()[size + 1] = '\n';
        size += 2;
    }
    bytes.Resize(size);
    return true;
}

} // namespace

void SplitLines(std::string_view fileBytes, std::string& text) {
    text.reserve(text.size() + fileBytes.size() + 2);
    AppendTo sink{text};
    ApplyLineRules(fileBytes, 0, sink, nullptr);
}

std::optional<std::vector<textmodel::Stretch>>
LineStretches(std::string_view fileBytes, std::size_t most, WorkProgress* progress) {
    const Scanned scanned = ScanInPlace(fileBytes, progress);
    std::vector<textmodel::Stretch> stretches;
    StretchesOf sink{fileBytes.data(), most, stretches};
    if (scanned.usual) {
        sink.Keep(fileBytes.data(), fileBytes.data() + scanned.size);
        if (scanned.addsLineEnd)
            sink.LineEnd();
        return stretches;
    }
    try {
        ApplyLineRules(fileBytes, scanned.size, sink, progress);
    } catch (const TooManyStretches&) {
        return std::nullopt;
    }
    return stretches;
}

void ReadTextFile(EditorState& state, WindowOperations& window, const std::string& name) {
    std::optional<FileBytes> bytes;
    {
        const WorkScope work(window, WorkKind::Open);
        bytes = ReadWholeFile(name, state.DocFile, &window);
    }
    state.LineText.clear();
    const FileStamp stamp = bytes ? bytes->Stamp() : FileStamp{};
    if (bytes && bytes->Mapped()) {
        const std::string_view view = bytes->View();
        std::optional<std::vector<textmodel::Stretch>> stretches;
        {
            const WorkScope work(window, WorkKind::Open);
            bytes->Mapped()->ReadInOrder();
            // A few bytes the rules change are stretches of the mapping
            // between them; a file of many (a text of lone CRs) is copied.
            stretches =
                LineStretches(view, std::max<std::size_t>(4096, view.size() / 4096), &window);
        }
        if (stretches) {
            window.Memo().Adopt(textmodel::MappedStretches(bytes->Mapped(), *stretches), false);
        } else {
            os::MakeSureOfRoom(view.size() + 2);
            SplitLines(view, state.LineText);
            window.Memo().SetText(state.LineText, false);
        }
        bytes->Mapped()->ReadAnywhere();
    } else if (bytes && SplitInPlace(*bytes)) {
        // The usual file becomes the text area's storage as it was read.
        window.Memo().Adopt(bytes->TakeBlock(), false);
    } else {
        std::string_view text;
        if (bytes) {
            os::MakeSureOfRoom(bytes->View().size() + 2);
            SplitLines(bytes->View(), state.LineText);
            text = state.LineText;
        }
        window.Memo().SetText(text, false);
    }
    state.DiskStamp = stamp;
    state.DiskStampName = name;
    bytes.reset();
    std::string().swap(state.LineText);
}

void WriteTextFile(EditorState& state, WindowOperations& window, const std::string& name) {
    const auto pieces = window.Memo().Pieces();
    SaveOutcome outcome;
    PutBack putBack;
    try {
        const WorkScope work(window, WorkKind::Save);
        outcome = ReplaceFileContents(name, pieces, state.DocFile, &window, &putBack);
    } catch (...) {
        // The old bytes put back are still the file as the program knew it.
        if (putBack.after.exists && state.DiskStampName == name &&
            state.DiskStamp == putBack.before)
            state.DiskStamp = putBack.after;
        throw;
    }
    state.Modified = 0;
    state.DiskStamp = outcome.stamp;
    state.DiskStampName = name;
    if (outcome.folderSyncError != 0)
        throw InOutError(IoErrorKind::SavedNotSynced, outcome.folderSyncError);
}

bool ChangedOnDisk(const EditorState& state) {
    if (state.CurrentFileName.empty() || state.DiskStampName != state.CurrentFileName)
        return false;
    const FileStamp now = StampOfName(state.CurrentFileName);
    return now.exists && now != state.DiskStamp;
}

} // namespace editor

#include "editor/textfile.h"

#include "editor/filelayer.h"
#include "editor/ioerror.h"
#include "os/room.h"
#include "textmodel/textbuffer.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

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
// whether its last line gets a line end: the usual file. Nothing when it
// takes SplitLines. Looked through a slice at a time, reporting.
std::optional<std::pair<std::size_t, bool>> ScanInPlace(std::string_view bytes,
                                                        WorkProgress* progress) {
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* special = end;
    for (const char* p = begin; p < end;) {
        const char* stop = static_cast<std::size_t>(end - p) > WorkSlice ? p + WorkSlice : end;
        special = FindSpecial(p, stop, end);
        if (special != stop || stop == end)
            break;
        p = stop;
        ReportWork(progress, static_cast<std::size_t>(p - begin), bytes.size());
    }
    if (special != end && *special != CtrlZ)
        return std::nullopt;
    // Every CR before `special` has its LF.
    const auto size = static_cast<std::size_t>(special - begin);
    const bool lineEnded = size == 0 || (size >= 2 && special[-2] == '\r' && special[-1] == '\n');
    return std::pair(size, !lineEnded);
}

// Makes the reader's text in the file's own buffer for the usual file.
// False when it takes SplitLines.
bool SplitInPlace(FileBytes& bytes) {
    const auto usual = ScanInPlace(bytes.View(), nullptr);
    if (!usual)
        return false;
    std::size_t size = usual->first;
    if (usual->second) {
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
    const char* p = fileBytes.data();
    const char* end = p + fileBytes.size();
    text.reserve(text.size() + fileBytes.size() + 2);
    // Where the bytes copied as they are began: after the last line end that
    // was not, or after the last dropped part.
    const char* copiedFrom = p;
    for (;;) {
        const char* stop = end - p > SliceBytes ? p + SliceBytes : end;
        const char* q = FindSpecial(p, stop, end);
        text.append(p, static_cast<std::size_t>(q - p));
        p = q;
        if (p == stop && p != end)
            continue;
        if (p == end || *p == CtrlZ) {
            // Every CR copied had its LF: the last line ended if the copy ends
            // with one.
            if (p != copiedFrom && (p - copiedFrom < 2 || p[-2] != '\r' || p[-1] != '\n'))
                text.append("\r\n", 2);
            return;
        }
        if (*p == '\r') {
            text.append("\r\n", 2);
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

void ReadTextFile(EditorState& state, WindowOperations& window, const std::string& name) {
    std::optional<FileBytes> bytes;
    {
        const WorkScope work(window, WorkKind::Open);
        bytes = ReadWholeFile(name, state.DocFile, &window);
    }
    state.LineText.clear();
    const FileStamp stamp = bytes ? bytes->Stamp() : FileStamp{};
    if (bytes && bytes->Mapped()) {
        std::optional<std::pair<std::size_t, bool>> usual;
        {
            const WorkScope work(window, WorkKind::Open);
            bytes->Mapped()->ReadInOrder();
            usual = ScanInPlace(bytes->View(), &window);
        }
        if (usual) {
            // The usual file: the text is the file's bytes where they are
            // mapped, and a line end of its own when its last line has none.
            window.Memo().Adopt(
                textmodel::MappedText(bytes->Mapped(), usual->first, usual->second ? "\r\n" : ""),
                false);
        } else {
            os::MakeSureOfRoom(bytes->View().size() + 2);
            SplitLines(bytes->View(), state.LineText);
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

// What both save roads share: errors, names in the folder, the program's own temporary files.
#include "editor/savehelpers.h"

#include "os/fullio.h"
#include "os/mapping.h"
#include "os/room.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace editor::saving {

namespace {

constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RandomLetters = 6;
// ".<name>.tavrinel-XXXXXX": the program's own temporary file, and only its.
constexpr std::string_view TemporaryMark = ".tavrinel-";

// A leftover younger than this, still empty, may belong to a save that has
// created it and not locked it yet.
constexpr time_t EmptyLeftoverAge = 60;

std::string TemporaryPrefix(const std::string& base) {
    return "." + ShortBase(base, 1 + TemporaryMark.size() + RandomLetters) +
           std::string(TemporaryMark);
}

// What the save under way would leave if the run ended now.
struct UnderWay {
    int temporaryFolder = -1;
    std::string temporary;
    int copyFolder = -1;
    std::string copyName;
    int copy = -1;
    int file = -1; // written over in place
    off_t oldSize = 0;
    off_t reached = 0; // the file's first bytes that were written over
};

std::mutex underWayLock;
UnderWay underWay;
// Whether this thread holds underWayLock for a save.
thread_local bool holding = false;
std::atomic<bool> ended{false};

// Puts the old bytes back over the first `reached` of the file, the rest
// never having been touched, and gives it its old size. No allocation: the
// run may be ending for want of memory.
bool PutBackOldBytes(const UnderWay& save) {
    char buffer[64 * 1024];
    const off_t end = std::min(save.reached, save.oldSize);
    for (off_t at = 0; at < end;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - at, sizeof buffer));
        const ssize_t n = os::ReadFullyAt(save.copy, buffer, want, at);
        if (n <= 0)
            return false;
        if (os::WriteFullyAt(save.file, std::string_view(buffer, static_cast<std::size_t>(n)),
                             at) != 0)
            return false;
        at += n;
    }
    return ::ftruncate(save.file, save.oldSize) == 0 && ::fsync(save.file) == 0;
}

// Reports with the SaveLock let go of, so that the end of the run may come in.
void ReportSaveWork(WorkProgress* progress, std::uint64_t done, std::uint64_t total) {
    if (!holding) {
        ReportWork(progress, done, total);
        return;
    }
    holding = false;
    underWayLock.unlock();
    struct Relock {
        ~Relock() {
            underWayLock.lock();
            holding = true;
        }
    } relock;
    ReportWork(progress, done, total);
}

} // namespace

SaveLock::SaveLock() {
    underWayLock.lock();
    holding = true;
}

SaveLock::~SaveLock() {
    underWay = UnderWay();
    holding = false;
    underWayLock.unlock();
}

void NoteTemporary(int folder, const std::string& name) {
    underWay.temporaryFolder = folder;
    underWay.temporary = name;
}

void NoteOldCopy(int folder, const std::string& name, int copy) {
    underWay.copyFolder = folder;
    underWay.copyName = name;
    underWay.copy = copy;
}

void NoteWrittenOver(int file, off_t oldSize) {
    underWay.file = file;
    underWay.oldSize = oldSize;
    underWay.reached = 0;
}

void ThrowErrno() {
    throw InOutError::FromErrno(errno);
}

void ThrowNotRegular(const struct stat& st) {
    throw InOutError(IoErrorKind::FileAccessDenied, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

void ThrowRefusedLink(int systemError) {
    throw InOutError(IoErrorKind::FileAccessDenied, systemError);
}

namespace {

// Stretches of a mapped file at least this long are copied by the file
// system, not written from memory.
constexpr std::size_t CopyAtLeast = std::size_t(1) << 20;

bool Copyable(std::string_view view) {
    int fd = -1;
    off_t offset = 0;
    return view.size() >= CopyAtLeast && os::FileUnder(view.data(), view.size(), fd, offset);
}

// Calls `write(views, count, size)` for the pieces a batch at a time: at
// most 16 runs, and at most `most` bytes; a stretch of a mapped file that
// the file system can copy is a batch of its own.
template <class Write> void InBatches(const Pieces& pieces, std::size_t most, Write&& write) {
    std::size_t first = 0; // the piece the next batch starts in, `into` it
    std::size_t into = 0;
    for (;;) {
        std::string_view batch[16];
        std::size_t count = 0;
        std::size_t size = 0;
        while (first < pieces.Count() && count < std::size(batch) && size < most) {
            const std::string_view rest = pieces[first].substr(into);
            const bool copyable = Copyable(rest.substr(0, most));
            if (copyable && count > 0)
                break;
            const std::string_view part = rest.substr(0, most - size);
            if (!part.empty())
                batch[count++] = part;
            size += part.size();
            if (part.size() == rest.size()) {
                ++first;
                into = 0;
            } else {
                into += part.size();
            }
            if (copyable)
                break;
        }
        if (count == 0)
            return;
        write(batch, count, size);
    }
}

// One batch: copied from the mapped file where it lies in one, written
// otherwise. 0, or the errno of the failure.
int WriteBatch(int fd, const std::string_view* views, std::size_t count, os::WriteBehind& behind) {
    int from = -1;
    off_t offset = 0;
    if (count == 1 && views[0].size() >= CopyAtLeast &&
        os::FileUnder(views[0].data(), views[0].size(), from, offset)) {
        const std::size_t copied = os::CopyFromFile(from, offset, views[0].size(), fd, &behind);
        if (copied == views[0].size())
            return 0;
        if (!os::CopyNotHere(errno))
            return errno;
        const std::string_view rest = views[0].substr(copied);
        return os::WriteFully(fd, std::span(&rest, 1), &behind);
    }
    return os::WriteFully(fd, std::span(views, count), &behind);
}

} // namespace

int WritePieces(int fd, const Pieces& pieces) {
    os::WriteBehind behind(fd, ::lseek(fd, 0, SEEK_CUR));
    int error = 0;
    InBatches(pieces, SIZE_MAX, [&](const std::string_view* views, std::size_t count, std::size_t) {
        if (error == 0)
            error = WriteBatch(fd, views, count, behind);
    });
    return error;
}

void WriteAll(int fd, const Pieces& pieces, WorkProgress* progress) {
    if (!progress) {
        if (fd == underWay.file)
            underWay.reached = std::numeric_limits<off_t>::max();
        if (const int error = WritePieces(fd, pieces); error != 0)
            throw InOutError::FromErrno(error);
        return;
    }
    os::WriteBehind behind(fd, ::lseek(fd, 0, SEEK_CUR));
    std::size_t done = 0;
    InBatches(pieces, WorkSlice,
              [&](const std::string_view* views, std::size_t count, std::size_t size) {
                  // Noted first: a write that fails may have written part of the slice.
                  if (fd == underWay.file)
                      underWay.reached = static_cast<off_t>(done + size);
                  if (const int error = WriteBatch(fd, views, count, behind); error != 0)
                      throw InOutError::FromErrno(error);
                  done += size;
                  ReportSaveWork(progress, done, pieces.Size());
              });
}

std::size_t TotalSize(const Pieces& pieces) {
    return pieces.Size();
}

std::string DirName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ShortBase(const std::string& base, std::size_t extra) {
    return base.size() > NAME_MAX - extra ? base.substr(0, NAME_MAX - extra) : base;
}

int SyncFolder(int folder) {
    if (::fsync(folder) == 0)
        return 0;
    // A folder opened only to be searched cannot be synced, and some file
    // systems sync no folders; either still holds the name.
    return errno == EBADF || errno == EINVAL ? 0 : errno;
}

void RemoveLeftovers(int folder, const std::string& base) {
    int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return;
    }
    const std::string prefix = TemporaryPrefix(base);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(list)) {
        std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + RandomLetters && name.starts_with(prefix) &&
            name.find_first_not_of(Letters, prefix.size()) == std::string_view::npos)
            names.emplace_back(name);
    }
    ::closedir(list);
    const time_t now = ::time(nullptr);
    for (const std::string& name : names) {
        FileHandle leftover(
            ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!leftover.IsOpen() || ::fstat(leftover.Fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        // A running save holds its lock from before its first byte.
        if (::flock(leftover.Fd(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (st.st_size == 0 && now - st.st_ctime < EmptyLeftoverAge)
            continue;
        // Still the same file under that name: a save that ended renamed it.
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != st.st_dev || named.st_ino != st.st_ino)
            continue;
        ::unlinkat(folder, name.c_str(), 0);
    }
}

int CreateTemporary(int folder, const std::string& base, mode_t mode, std::string& temporary) {
    const std::string prefix = TemporaryPrefix(base);
    static std::uint64_t counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t bits;
        // Early in boot there may be no randomness yet; O_EXCL keeps a
        // guessable name safe.
        if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits)
            bits = static_cast<std::uint64_t>(::getpid()) << 32 ^ ++counter;
        temporary = prefix;
        for (std::size_t k = 0; k < RandomLetters; ++k, bits /= sizeof Letters - 1)
            temporary += Letters[bits % (sizeof Letters - 1)];
        // Read as well as written: a copy of the old bytes may have to be
        // read back into the file.
        int fd = ::openat(folder, temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            // Where there are no locks, an empty young leftover is spared.
            (void)::flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

void CopyBytes(int from, int to, off_t size) {
    // New memory, asked for; small where a memory group has little room, so
    // that a save still goes.
    const std::size_t bytes = os::WriteSlice() < (std::size_t(1) << 20) ? 64 << 10 : 1 << 20;
    os::MakeSureOfRoom(bytes);
    std::vector<char> buffer(bytes);
    off_t done = 0;
    while (done < size) {
        const ssize_t n = os::ReadFullyAt(from, buffer.data(), buffer.size(), done);
        if (n < 0)
            ThrowErrno();
        if (n == 0)
            break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        if (const int error = os::WriteFullyAt(to, piece, done); error != 0)
            throw InOutError::FromErrno(error);
        done += n;
    }
    if (::ftruncate(to, done) != 0)
        ThrowErrno();
}

} // namespace editor::saving

namespace editor {

void EndSaveUnderWay() {
    if (saving::ended.exchange(true))
        return;
    // Never let go of: the save goes no further than the slice it is at.
    saving::underWayLock.lock();
    const saving::UnderWay& save = saving::underWay;
    bool whole = true;
    if (save.file >= 0)
        whole = save.copy >= 0 && saving::PutBackOldBytes(save);
    // Until the file is whole, its old bytes are the user's.
    if (whole && !save.copyName.empty())
        ::unlinkat(save.copyFolder, save.copyName.c_str(), 0);
    if (!save.temporary.empty())
        ::unlinkat(save.temporaryFolder, save.temporary.c_str(), 0);
}

} // namespace editor

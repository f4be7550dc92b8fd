// The file layer's entry: whole-file reads, and a save's checks before it takes a road.
#include "editor/filelayer.h"

#include "editor/inplaceroad.h"
#include "editor/ioerror.h"
#include "editor/pathwalk.h"
#include "editor/renameroad.h"
#include "editor/savehelpers.h"
#include "os/fullio.h"
#include "os/room.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace editor {

using namespace saving;

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int FileHandle::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int FileHandle::Close() {
    if (fd_ < 0)
        return 0;
    int result = ::close(Release()) == 0 ? 0 : errno;
    // Linux releases the descriptor even when close reports EINTR.
    return result == EINTR ? 0 : result;
}

namespace {

FileStamp StampAt(int folder, const char* name, int flags) {
    struct statx st {};
    if (::statx(folder, name, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &st) != 0)
        return {};
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    stamp.inode = st.stx_ino;
    stamp.size = static_cast<std::int64_t>(st.stx_size);
    stamp.modifiedSeconds = st.stx_mtime.tv_sec;
    stamp.modifiedNanoseconds = st.stx_mtime.tv_nsec;
    stamp.changedSeconds = st.stx_ctime.tv_sec;
    stamp.changedNanoseconds = st.stx_ctime.tv_nsec;
    if (st.stx_mask & STATX_BTIME) {
        stamp.bornSeconds = st.stx_btime.tv_sec;
        stamp.bornNanoseconds = st.stx_btime.tv_nsec;
    }
    return stamp;
}

// Whether the room holds the file read, with as much again to work on it
// (a paste, an undo step, a coded copy). Asking takes nothing.
bool RoomForACopy(std::size_t size) {
    if (size >= MapAlwaysFrom())
        return false;
    try {
        os::MakeSureOfRoom(size > SIZE_MAX / 2 ? SIZE_MAX : 2 * size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

std::size_t& MapAlwaysFrom() {
    static std::size_t from = SIZE_MAX;
    return from;
}

FileStamp StampOfName(const std::string& name) {
    return StampAt(AT_FDCWD, name.c_str(), 0);
}

FileStamp StampOfFile(int fd) {
    return StampAt(fd, "", AT_EMPTY_PATH);
}

std::optional<FileBytes> ReadWholeFile(const std::string& name, FileHandle& handle,
                                       WorkProgress* progress) {
    FolderAndName at;
    try {
        at = WalkToName(name, true);
    } catch (const InOutError& error) {
        if (error.SystemError() == ENOENT)
            return std::nullopt;
        throw;
    }
    // Non-blocking, so that opening a pipe with no writer returns at once.
    // Under /proc a name is a descriptor's link, which only the kernel follows.
    int fd = ::openat(at.folder.Fd(), at.name.c_str(),
                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                          (OnProcFs(at.folder.Fd()) ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        // A link put there since the walk looked.
        if (errno == ELOOP)
            ThrowRefusedLink(ELOOP);
        ThrowErrno();
    }
    at.folder.Close();
    HandleScope scope(handle, fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowErrno();
    if (!S_ISREG(st.st_mode))
        ThrowNotRegular(st);

    // A large file the room cannot hold is read where the system maps it;
    // where it refuses (a file system without mappings), it is read as any
    // other.
    if (static_cast<std::uint64_t>(st.st_size) >= MapFrom &&
        static_cast<std::uint64_t>(st.st_size) <= SIZE_MAX &&
        !RoomForACopy(static_cast<std::size_t>(st.st_size))) {
        if (auto mapping = os::Mapping::Map(fd, static_cast<std::size_t>(st.st_size))) {
            const FileStamp stamp = StampOfFile(fd);
            scope.Finish();
            return FileBytes(std::move(mapping), stamp);
        }
    }

    // Room beyond the stated size: the first read normally takes it all and
    // the second finds the end, and the reader may add a line end in place.
    // Some files (in /proc) state less than they hold.
    // It also leaves the gap the text area types into, which costs nothing
    // until it is written.
    textmodel::Block bytes =
        textmodel::MakeBlock(static_cast<std::size_t>(st.st_size) + 2 +
                             textmodel::GapFor(static_cast<std::size_t>(st.st_size)));
    os::MakePagesNow(bytes.data.get(), static_cast<std::size_t>(st.st_size));
    for (;;) {
        if (bytes.size == bytes.capacity) {
            textmodel::Block larger = textmodel::MakeBlock(bytes.capacity * 2);
            std::memcpy(larger.data.get(), bytes.data.get(), bytes.size);
            larger.size = bytes.size;
            bytes = std::move(larger);
        }
        // In slices, so that a long read shows how far it is and can stop.
        const std::size_t want = std::min(bytes.capacity - bytes.size, WorkSlice);
        const ssize_t n = os::ReadFully(fd, bytes.data.get() + bytes.size, want);
        if (n < 0)
            ThrowErrno();
        bytes.size += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < want)
            break;
        ReportWork(progress, bytes.size, std::max<std::uint64_t>(bytes.size, st.st_size));
    }
    const FileStamp stamp = StampOfFile(fd);
    scope.Finish();
    return FileBytes(std::move(bytes.data), bytes.size, bytes.capacity, stamp);
}

SaveOutcome ReplaceFileContents(const std::string& name, Pieces bytes, FileHandle& handle,
                                WorkProgress* progress, PutBack* putBack) {
    const SaveLock underWay;
    // Every link on the way followed only where the kernel's rule would.
    const FolderAndName at = WalkToName(name, true);
    const FileHandle& folder = at.folder;
    const std::string& base = at.name;
    struct stat old {};
    bool exists = ::fstatat(folder.Fd(), base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        ThrowErrno();
    // A link put there since the walk looked.
    if (exists && S_ISLNK(old.st_mode))
        ThrowRefusedLink(ELOOP);
    if (exists && !S_ISREG(old.st_mode))
        ThrowNotRegular(old);
    // The folder alone would let a read-only file be replaced.
    if (exists && ::faccessat(folder.Fd(), base.c_str(), W_OK, AT_EACCESS) != 0)
        ThrowErrno();

    RemoveLeftovers(folder.Fd(), base);
    // A rename would leave the other names with the old text.
    if (!exists || old.st_nlink == 1)
        if (std::optional<SaveOutcome> renamed =
                ReplaceByRename(folder.Fd(), base, exists, old, bytes, handle, progress))
            return *renamed;
    return SaveOutcome{WriteInPlace(folder.Fd(), base, old, bytes, handle, progress, putBack), 0};
}

} // namespace editor

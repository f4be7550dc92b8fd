// The in-place road: the file written over itself, a synced copy of its old bytes kept meanwhile.
#include "editor/inplaceroad.h"

#include "editor/savehelpers.h"
#include "os/mapping.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace editor::saving {

namespace {

// "<name>.tavrinel-old", numbered when taken: the old bytes while a file is
// written in place. Left for the user when a save dies halfway.
constexpr std::string_view OldCopyMark = ".tavrinel-old";

// Where the old bytes are kept while a file is written in place.
struct OldCopy {
    FileHandle folder;
    std::string name;
    FileHandle file;
};

// The user's cache folder for the program, made when missing.
std::string CacheFolder() {
    std::string root;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        root = cache;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        root = std::string(home) + "/.cache";
    else
        return {};
    (void)::mkdir(root.c_str(), 0700);
    const std::string folder = root + "/tavrinel";
    (void)::mkdir(folder.c_str(), 0700);
    return folder;
}

// Gives a whole, synced copy its name for the user: "<name>.tavrinel-old", or
// the first free ".N" after it, never over another file. Until then it is
// one of the program's temporary files, which the next save removes when a
// save dies while copying.
void NameOldCopy(int folder, const std::string& temporary, const std::string& base,
                 std::string& name) {
    const std::string stem = ShortBase(base, OldCopyMark.size() + 4) + std::string(OldCopyMark);
    for (int number = 0; number < 1000; ++number) {
        name = number == 0 ? stem : stem + "." + std::to_string(number);
        if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            ThrowErrno();
        // A file system that cannot refuse to replace: look first.
        if (::faccessat(folder, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0)
            return;
        ThrowErrno();
    }
    throw InOutError::FromErrno(EEXIST);
}

// A synced copy of the file's bytes, beside it or else in the cache folder,
// readable by no one the old file did not allow.
OldCopy KeepOldCopy(int folder, const std::string& base, int file, const struct stat& old) {
    const mode_t mode = old.st_mode & 0600;
    OldCopy copy;
    std::string temporary;
    int fd = CreateTemporary(folder, base, mode, temporary);
    if (fd >= 0) {
        copy.folder = FileHandle(::dup(folder));
        if (!copy.folder.IsOpen()) {
            int e = errno;
            ::close(fd);
            ::unlinkat(folder, temporary.c_str(), 0);
            throw InOutError::FromErrno(e);
        }
    } else {
        const int besideError = errno;
        const std::string cache = CacheFolder();
        int cacheFd =
            cache.empty() ? -1 : ::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (cacheFd < 0)
            throw InOutError::FromErrno(besideError);
        copy.folder = FileHandle(cacheFd);
        RemoveLeftovers(cacheFd, base);
        fd = CreateTemporary(cacheFd, base, mode, temporary);
        if (fd < 0)
            throw InOutError::FromErrno(besideError);
    }
    copy.file = FileHandle(fd);
    try {
        CopyBytes(file, fd, old.st_size);
        if (::fsync(fd) != 0)
            ThrowErrno();
        NameOldCopy(copy.folder.Fd(), temporary, base, copy.name);
        (void)SyncFolder(copy.folder.Fd());
    } catch (...) {
        ::unlinkat(copy.folder.Fd(), (copy.name.empty() ? temporary : copy.name).c_str(), 0);
        throw;
    }
    return copy;
}

} // namespace

FileStamp WriteInPlace(int folder, const std::string& base, const struct stat& checked,
                       Pieces bytes, FileHandle& handle, WorkProgress* progress, PutBack* putBack) {
    // The name itself, never a link put there since it was looked at.
    int fd = ::openat(folder, base.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP)
            ThrowRefusedLink(ELOOP);
        ThrowErrno();
    }
    HandleScope scope(handle, fd);
    struct stat old {};
    if (::fstat(fd, &old) != 0)
        ThrowErrno();
    // Another file swapped in under the name since the checks.
    if (old.st_dev != checked.st_dev || old.st_ino != checked.st_ino)
        ThrowRefusedLink(EACCES);
    const FileStamp before = StampOfFile(fd);
    // Claim the room before the first old byte is overwritten, so that a full
    // disk leaves the file as it was.
    const std::size_t size = TotalSize(bytes);
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT))
        ThrowErrno();
    OldCopy copy = KeepOldCopy(folder, base, fd, old);
    // The text (or a step of its history) may read this very file where it
    // is mapped: from now on those pages are the copy's, the same bytes,
    // never the ones being written over.
    if (os::IsMapped(old.st_dev, old.st_ino)) {
        const FileHandle reading(::openat(copy.folder.Fd(), copy.name.c_str(),
                                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (!reading.IsOpen() || !os::MoveMappingsOf(old.st_dev, old.st_ino, reading.Fd())) {
            const int e = errno;
            ::unlinkat(copy.folder.Fd(), copy.name.c_str(), 0);
            throw InOutError::FromErrno(e);
        }
    }
    FileStamp written;
    // Should the run end between two slices, the old bytes go back first.
    NoteOldCopy(copy.folder.Fd(), copy.name, copy.file.Fd());
    NoteWrittenOver(fd, old.st_size);
    try {
        if (::lseek(fd, 0, SEEK_SET) != 0)
            ThrowErrno();
        WriteAll(fd, bytes, progress);
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0)
            ThrowErrno();
        written = StampOfFile(fd);
        NoteWrittenOver(-1, 0);
    } catch (...) {
        NoteWrittenOver(-1, 0);
        NoteOldCopy(-1, {}, -1);
        // Put the old bytes back; only if that fails too does the copy stay.
        try {
            CopyBytes(copy.file.Fd(), fd, old.st_size);
            if (::fsync(fd) != 0)
                ThrowErrno();
            if (putBack)
                *putBack = {before, StampOfFile(fd)};
            ::unlinkat(copy.folder.Fd(), copy.name.c_str(), 0);
        } catch (...) {
        }
        throw;
    }
    ::unlinkat(copy.folder.Fd(), copy.name.c_str(), 0);
    NoteOldCopy(-1, {}, -1);
    scope.Finish();
    return written;
}

} // namespace editor::saving

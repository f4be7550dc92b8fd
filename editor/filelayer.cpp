#include "editor/filelayer.h"

#include "editor/ioerror.h"
#include "os/fullio.h"
#include "os/room.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace editor {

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

// Closes the handle on every way out; a failed close is reported by Finish.
class HandleScope {
public:
    HandleScope(FileHandle& handle, int fd) : handle_(handle) { handle_ = FileHandle(fd); }
    HandleScope(const HandleScope&) = delete;
    HandleScope& operator=(const HandleScope&) = delete;
    ~HandleScope() { handle_.Close(); }
    void Finish() {
        if (int e = handle_.Close())
            throw InOutError::FromErrno(e);
    }

private:
    FileHandle& handle_;
};

[[noreturn]] void ThrowErrno() {
    throw InOutError::FromErrno(errno);
}

// What a folder, device or pipe gives in place of a file.
[[noreturn]] void ThrowNotRegular(const struct stat& st) {
    throw InOutError(IoErrorKind::FileAccessDenied, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

void WriteAll(int fd, Pieces pieces) {
    if (const int error = os::WriteFully(fd, pieces); error != 0)
        throw InOutError::FromErrno(error);
}

std::size_t TotalSize(Pieces pieces) {
    std::size_t total = 0;
    for (std::string_view piece : pieces)
        total += piece.size();
    return total;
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

// The file that a save of `name` must replace: the end of a chain of
// symbolic links, which may not exist yet.
std::string ResolveLinks(const std::string& name) {
    std::string path = name;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return path;
            ThrowErrno();
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            ThrowErrno();
        target.resize(static_cast<std::size_t>(n));
        path = target.starts_with('/') ? target : DirName(path) + "/" + target;
    }
    throw InOutError::FromErrno(ELOOP);
}

constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RandomLetters = 6;
// ".<name>.tavrinel-XXXXXX": the program's own temporary file, and only its.
constexpr std::string_view TemporaryMark = ".tavrinel-";
// "<name>.tavrinel-old", numbered when taken: the old bytes while a file is
// written in place. Left for the user when a save dies halfway.
constexpr std::string_view OldCopyMark = ".tavrinel-old";

// A leftover younger than this, still empty, may belong to a save that has
// created it and not locked it yet.
constexpr time_t EmptyLeftoverAge = 60;

// The name in the folder, cut so that the marks still fit in a folder entry.
std::string ShortBase(const std::string& base, std::size_t extra) {
    return base.size() > NAME_MAX - extra ? base.substr(0, NAME_MAX - extra) : base;
}

std::string TemporaryPrefix(const std::string& base) {
    return "." + ShortBase(base, 1 + TemporaryMark.size() + RandomLetters) +
           std::string(TemporaryMark);
}

// The folder a save works in, so that names inside it are short whatever
// its path. A folder that may be searched but not listed is still one.
FileHandle OpenFolder(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        ThrowErrno();
    return FileHandle(fd);
}

void SyncFolder(int folder) {
    // A folder opened only to be searched cannot be synced; it still holds
    // the name.
    (void)::fsync(folder);
}

// Removes this file's temporary files that no running save holds: a save
// that was killed leaves one, that nothing else would ever remove.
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

// Creates and locks a temporary file of a fresh name in the folder.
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

// Gives the new file the old one's extended attributes, its ACL among them.
// False when one of them would be lost.
bool CopyAttributes(int from, int to) {
    std::vector<char> names;
    for (;;) {
        ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        if (size == 0) {
            names.clear();
            break;
        }
        names.resize(static_cast<std::size_t>(size));
        size = ::flistxattr(from, names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    // A default ACL of the folder gave the new file one the old did not have.
    constexpr char AccessAcl[] = "system.posix_acl_access";
    bool hadAcl = false;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
        hadAcl = hadAcl || std::strcmp(names.data() + at, AccessAcl) == 0;
    if (!hadAcl && ::fremovexattr(to, AccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return false;
    std::vector<char> value, present;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        size = ::fgetxattr(from, name, value.data(), value.size());
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        if (::fsetxattr(to, name, value.data(), value.size(), 0) == 0)
            continue;
        // One the system gave the new file itself may be the same already.
        ssize_t had = ::fgetxattr(to, name, nullptr, 0);
        if (had != static_cast<ssize_t>(value.size()))
            return false;
        present.resize(value.size());
        if (::fgetxattr(to, name, present.data(), present.size()) != had || present != value)
            return false;
    }
    return true;
}

// Copies `size` bytes from the start of one file to the start of another.
void CopyBytes(int from, int to, off_t size) {
    std::vector<char> buffer(std::size_t(1) << 20);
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
        SyncFolder(copy.folder.Fd());
    } catch (...) {
        ::unlinkat(copy.folder.Fd(), (copy.name.empty() ? temporary : copy.name).c_str(), 0);
        throw;
    }
    return copy;
}

// For a file that a rename would change: more than one name, an owner or
// attributes the new file could not keep, a folder that refuses the new
// file. The old bytes are kept first, so that a save cut short leaves them
// findable; they go once the new bytes are synced.
void WriteInPlace(int folder, const std::string& base, Pieces bytes, FileHandle& handle) {
    int fd = ::openat(folder, base.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        ThrowErrno();
    HandleScope scope(handle, fd);
    struct stat old {};
    if (::fstat(fd, &old) != 0)
        ThrowErrno();
    // Claim the room before the first old byte is overwritten, so that a full
    // disk leaves the file as it was.
    const std::size_t size = TotalSize(bytes);
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT))
        ThrowErrno();
    OldCopy copy = KeepOldCopy(folder, base, fd, old);
    try {
        if (::lseek(fd, 0, SEEK_SET) != 0)
            ThrowErrno();
        WriteAll(fd, bytes);
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0)
            ThrowErrno();
    } catch (...) {
        // Put the old bytes back; only if that fails too does the copy stay.
        try {
            CopyBytes(copy.file.Fd(), fd, old.st_size);
            if (::fsync(fd) != 0)
                ThrowErrno();
            ::unlinkat(copy.folder.Fd(), copy.name.c_str(), 0);
        } catch (...) {
        }
        throw;
    }
    ::unlinkat(copy.folder.Fd(), copy.name.c_str(), 0);
    scope.Finish();
}

} // namespace

std::optional<FileBytes> ReadWholeFile(const std::string& name, FileHandle& handle) {
    // Non-blocking, so that opening a pipe with no writer returns at once.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        ThrowErrno();
    }
    HandleScope scope(handle, fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowErrno();
    if (!S_ISREG(st.st_mode))
        ThrowNotRegular(st);

    // Room beyond the stated size: the first read normally takes it all and
    // the second finds the end, and the reader may add a line end in place.
    // Some files (in /proc) state less than they hold.
    // It also leaves the gap the text area types into, which costs nothing
    // until it is written.
    std::size_t capacity = static_cast<std::size_t>(st.st_size) + 2 +
                           std::max<std::size_t>(4096, static_cast<std::size_t>(st.st_size) / 16);
    os::MakeSureOfRoom(capacity);
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            os::MakeSureOfRoom(capacity * 2);
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), bytes.get(), used);
            bytes = std::move(larger);
            capacity *= 2;
        }
        const ssize_t n = os::ReadFully(fd, bytes.get() + used, capacity - used);
        if (n < 0)
            ThrowErrno();
        used += static_cast<std::size_t>(n);
        if (used < capacity)
            break;
    }
    scope.Finish();
    return FileBytes(std::move(bytes), used, capacity);
}

void ReplaceFileContents(const std::string& name, Pieces bytes, FileHandle& handle) {
    const std::string target = ResolveLinks(name);
    struct stat old {};
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        ThrowErrno();
    if (exists && !S_ISREG(old.st_mode))
        ThrowNotRegular(old);
    // The folder alone would let a read-only file be replaced.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        ThrowErrno();

    const FileHandle folder = OpenFolder(DirName(target));
    const std::string base = BaseName(target);
    RemoveLeftovers(folder.Fd(), base);
    // A rename would leave the other names with the old text.
    if (exists && old.st_nlink > 1) {
        WriteInPlace(folder.Fd(), base, bytes, handle);
        return;
    }

    std::string temporary;
    int fd = CreateTemporary(folder.Fd(), base, exists ? 0600 : 0666, temporary);
    if (fd < 0) {
        // A folder we may not write to, holding a file we may.
        if (exists && (errno == EACCES || errno == EPERM)) {
            WriteInPlace(folder.Fd(), base, bytes, handle);
            return;
        }
        ThrowErrno();
    }
    // Set when the new file cannot be what the old one was.
    bool inPlace = false;
    try {
        HandleScope scope(handle, fd);
        if (exists) {
            struct stat made {};
            if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
                (old.st_uid != ::geteuid() ||
                 ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0))
                inPlace = ::fstat(fd, &made) != 0 || made.st_uid != old.st_uid ||
                          made.st_gid != old.st_gid;
        }
        if (!inPlace) {
            WriteAll(fd, bytes);
            if (exists) {
                if (::fchmod(fd, old.st_mode & 07777) != 0)
                    ThrowErrno();
                FileHandle original(::openat(folder.Fd(), base.c_str(),
                                             O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
                // A file we may not read keeps no attributes we could see.
                if (original.IsOpen() && !CopyAttributes(original.Fd(), fd))
                    inPlace = true;
            }
        }
        if (!inPlace) {
            if (::fsync(fd) != 0)
                ThrowErrno();
            if (::renameat(folder.Fd(), temporary.c_str(), folder.Fd(), base.c_str()) != 0) {
                // A sticky folder lets only the owner replace the file.
                if (!exists || (errno != EPERM && errno != EACCES))
                    ThrowErrno();
                inPlace = true;
            }
        }
        if (inPlace)
            ::unlinkat(folder.Fd(), temporary.c_str(), 0);
        // The lock lasts until the new file has its name.
        scope.Finish();
    } catch (...) {
        ::unlinkat(folder.Fd(), temporary.c_str(), 0);
        throw;
    }
    if (inPlace) {
        WriteInPlace(folder.Fd(), base, bytes, handle);
        return;
    }
    // The rename itself lasts only once the folder is synced.
    SyncFolder(folder.Fd());
}

} // namespace editor

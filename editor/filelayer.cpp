#include "editor/filelayer.h"

#include "editor/ioerror.h"
#include "editor/room.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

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

void WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left > (1u << 30) ? (1u << 30) : left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno();
        }
        if (n == 0)
            throw InOutError(IoErrorKind::DiskFull, ENOSPC);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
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

// Creates a file of a fresh name beside `target` and names it in `temporary`.
// A new document is created 0666 so that the kernel applies the umask (and a
// default ACL) itself: reading the umask means changing it, for every thread.
int CreateTemporary(const std::string& target, mode_t mode, std::string& temporary) {
    std::string base = BaseName(target);
    // "." + base + ".XXXXXX" must still fit in a folder entry.
    constexpr std::size_t extra = 8;
    if (base.size() > NAME_MAX - extra)
        base.resize(NAME_MAX - extra);
    const std::string prefix = DirName(target) + "/." + base + ".";
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint64_t counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t bits;
        // Early in boot there may be no randomness yet; O_EXCL keeps a
        // guessable name safe.
        if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits)
            bits = static_cast<std::uint64_t>(::getpid()) << 32 ^ ++counter;
        temporary = prefix;
        for (int k = 0; k < 6; ++k, bits /= sizeof letters - 1)
            temporary += letters[bits % (sizeof letters - 1)];
        int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void WriteInPlace(const std::string& target, std::string_view bytes, FileHandle& handle) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        ThrowErrno();
    HandleScope scope(handle, fd);
    // Nothing to fall back on here: claim the room before the first old byte
    // is overwritten, so that a full disk leaves the file as it was.
    if (!bytes.empty() &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        (errno == ENOSPC || errno == EDQUOT))
        ThrowErrno();
    WriteAll(fd, bytes);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0)
        ThrowErrno();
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
    std::size_t capacity = static_cast<std::size_t>(st.st_size) + 2;
    MakeSureOfRoom(capacity);
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            MakeSureOfRoom(capacity * 2);
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), bytes.get(), used);
            bytes = std::move(larger);
            capacity *= 2;
        }
        ssize_t n = ::read(fd, bytes.get() + used, capacity - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno();
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    scope.Finish();
    return FileBytes(std::move(bytes), used, capacity);
}

void ReplaceFileContents(const std::string& name, std::string_view bytes, FileHandle& handle) {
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

    std::string temporary;
    int fd = CreateTemporary(target, exists ? 0600 : 0666, temporary);
    if (fd < 0) {
        // A folder we may not write to, holding a file we may: the last resort.
        if (exists && (errno == EACCES || errno == EPERM)) {
            WriteInPlace(target, bytes, handle);
            return;
        }
        ThrowErrno();
    }
    try {
        HandleScope scope(handle, fd);
        WriteAll(fd, bytes);
        if (exists) {
            if (::fchown(fd, old.st_uid, old.st_gid) != 0)
                (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
            if (::fchmod(fd, old.st_mode & 07777) != 0)
                ThrowErrno();
        }
        if (::fsync(fd) != 0)
            ThrowErrno();
        scope.Finish();
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            ThrowErrno();
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself lasts only once the folder is synced; a folder that
    // cannot be synced still holds the new file.
    int dir = ::open(DirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace editor

#include "editor/filelayer.h"

#include "editor/ioerror.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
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

[[noreturn]] void ThrowErrno() { throw InOutError::FromErrno(errno); }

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

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void WriteInPlace(const std::string& target, std::string_view bytes, FileHandle& handle) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        ThrowErrno();
    HandleScope scope(handle, fd);
    WriteAll(fd, bytes);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0)
        ThrowErrno();
    scope.Finish();
}

} // namespace

std::optional<std::string> ReadWholeFile(const std::string& name, FileHandle& handle) {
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

    std::string bytes;
    std::size_t used = 0;
    std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    for (;;) {
        if (used == capacity)
            capacity *= 2;
        bytes.resize(capacity);
        ssize_t n = ::read(fd, bytes.data() + used, capacity - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno();
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    scope.Finish();
    return bytes;
}

void ReplaceFileContents(const std::string& name, std::string_view bytes, FileHandle& handle) {
    const std::string target = ResolveLinks(name);
    struct stat old {};
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        ThrowErrno();
    if (exists && !S_ISREG(old.st_mode))
        ThrowNotRegular(old);

    std::string temporary = DirName(target) + "/." + BaseName(target) + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder we may not write to, holding a file we may: the last resort.
        if (exists && (errno == EACCES || errno == EPERM) &&
            ::access(target.c_str(), W_OK) == 0) {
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
        } else if (::fchmod(fd, NewFileMode()) != 0) {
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

// A path walked as the kernel walks it, links followed by hand under its rule for shared folders.
#include "editor/pathwalk.h"

#include "editor/ioerror.h"
#include "editor/savehelpers.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace editor {

namespace {

// The kernel's own limit of links in one walk.
constexpr int MostLinks = 40;

// Adds the components of `path` to those still to walk, which are kept with
// the next one last; a final "/" walks into "." of the folder it names.
void PushComponents(std::vector<std::string>& rest, const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > at)
            parts.emplace_back(path, at, slash - at);
        at = slash + 1;
    }
    if (path.ends_with('/'))
        parts.emplace_back(".");
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

FileHandle OpenRoot(bool absolute) {
    FileHandle root(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen())
        saving::ThrowErrno();
    return root;
}

// fs.protected_symlinks: in a sticky folder that everyone may write to,
// another user may have planted the link; root is held to it too.
bool MayFollow(int folder, const struct stat& link) {
    struct stat st {};
    if (::fstat(folder, &st) != 0)
        saving::ThrowErrno();
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

std::string LinkTarget(int link, const struct stat& st) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    // The link opened itself (O_PATH | O_NOFOLLOW): read as it is now.
    const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
    if (n < 0)
        saving::ThrowErrno();
    target.resize(static_cast<std::size_t>(n));
    if (target.empty())
        throw InOutError::FromErrno(ENOENT);
    return target;
}

// The folder a save writes in and syncs: readable where it may be.
FileHandle Readable(FileHandle folder) {
    FileHandle read(::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return read.IsOpen() ? std::move(read) : std::move(folder);
}

} // namespace

bool OnProcFs(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

FolderAndName WalkToName(const std::string& path, bool followLast) {
    if (path.empty())
        throw InOutError::FromErrno(ENOENT);
    std::vector<std::string> rest;
    PushComponents(rest, path);
    FileHandle folder = OpenRoot(path.starts_with('/'));
    int links = 0;
    while (!rest.empty()) {
        std::string part = std::move(rest.back());
        rest.pop_back();
        const bool last = rest.empty();
        if (last && (!followLast || part == "." || part == ".."))
            return {Readable(std::move(folder)), std::move(part)};
        if (part == ".")
            continue;
        // The entry itself, a link included: what is checked is what is followed.
        FileHandle next(::openat(folder.Fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsOpen()) {
            if (last && errno == ENOENT)
                return {Readable(std::move(folder)), std::move(part)};
            saving::ThrowErrno();
        }
        struct stat st {};
        if (::fstat(next.Fd(), &st) != 0)
            saving::ThrowErrno();
        if (S_ISLNK(st.st_mode)) {
            if (++links > MostLinks)
                throw InOutError::FromErrno(ELOOP);
            if (!MayFollow(folder.Fd(), st))
                saving::ThrowRefusedLink(EACCES);
            // /proc's links (/proc/self, a descriptor's /proc/self/fd/N) name
            // what the kernel holds, not a path: only the kernel can follow
            // them, and nobody plants them.
            if (OnProcFs(folder.Fd())) {
                if (last)
                    return {Readable(std::move(folder)), std::move(part)};
                FileHandle through(
                    ::openat(folder.Fd(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!through.IsOpen())
                    saving::ThrowErrno();
                folder = std::move(through);
                continue;
            }
            const std::string target = LinkTarget(next.Fd(), st);
            PushComponents(rest, target);
            if (target.starts_with('/'))
                folder = OpenRoot(true);
            continue;
        }
        if (last)
            return {Readable(std::move(folder)), std::move(part)};
        if (!S_ISDIR(st.st_mode))
            throw InOutError::FromErrno(ENOTDIR);
        folder = std::move(next);
    }
    // "/" alone, or nothing but "." after it.
    return {Readable(std::move(folder)), "."};
}

} // namespace editor

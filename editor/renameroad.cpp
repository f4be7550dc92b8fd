// The rename road: a new file beside the old one, made like it, synced and renamed over it.
#include "editor/renameroad.h"

#include "editor/savehelpers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace editor::saving {

namespace {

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

} // namespace

std::optional<SaveOutcome> ReplaceByRename(int folder, const std::string& base, bool exists,
                                           const struct stat& old, Pieces bytes, FileHandle& handle,
                                           WorkProgress* progress) {
    std::string temporary;
    int fd = CreateTemporary(folder, base, exists ? 0600 : 0666, temporary);
    if (fd < 0) {
        // A folder we may not write to, holding a file we may.
        if (exists && (errno == EACCES || errno == EPERM))
            return std::nullopt;
        ThrowErrno();
    }
    NoteTemporary(folder, temporary);
    // Set when the new file cannot be what the old one was.
    bool inPlace = false;
    SaveOutcome outcome;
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
            WriteAll(fd, bytes, progress);
            if (exists) {
                if (::fchmod(fd, old.st_mode & 07777) != 0)
                    ThrowErrno();
                FileHandle original(
                    ::openat(folder, base.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
                // A file we may not read keeps no attributes we could see.
                if (original.IsOpen() && !CopyAttributes(original.Fd(), fd))
                    inPlace = true;
            }
        }
        if (!inPlace) {
            if (::fsync(fd) != 0)
                ThrowErrno();
            if (::renameat(folder, temporary.c_str(), folder, base.c_str()) != 0) {
                // A sticky folder lets only the owner replace the file.
                if (!exists || (errno != EPERM && errno != EACCES))
                    ThrowErrno();
                inPlace = true;
            } else {
                // After the rename, which gives the file a new change time.
                outcome.stamp = StampOfFile(fd);
            }
        }
        if (inPlace)
            ::unlinkat(folder, temporary.c_str(), 0);
        NoteTemporary(-1, {});
        // The lock lasts until the new file has its name.
        scope.Finish();
    } catch (...) {
        ::unlinkat(folder, temporary.c_str(), 0);
        NoteTemporary(-1, {});
        throw;
    }
    if (inPlace)
        return std::nullopt;
    // The rename itself lasts only once the folder is synced.
    outcome.folderSyncError = SyncFolder(folder);
    return outcome;
}

} // namespace editor::saving

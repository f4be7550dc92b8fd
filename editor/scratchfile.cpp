#include "editor/scratchfile.h"

#include "editor/ioerror.h"
#include "editor/pathwalk.h"
#include "os/room.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace editor {

namespace {

constexpr long TmpfsMagic = 0x01021994;
constexpr long RamfsMagic = 0x858458f6;

// The file in `folder`, no name left to it: -1 with errno when the folder
// refuses one.
int Unnamed(int folder) {
    const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without O_TMPFILE: a fresh name, gone again at once.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long bits =
        static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(::getpid()) << 20;
    for (int attempt = 0; attempt < 100; ++attempt) {
        bits = bits * 6364136223846793005UL + 1442695040888963407UL;
        const std::string name = ".tavrinel-scratch-" + std::to_string(bits >> 16);
        const int named =
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (named < 0 && errno == EEXIST)
            continue;
        if (named >= 0 && ::unlinkat(folder, name.c_str(), 0) != 0) {
            const int e = errno;
            ::close(named);
            errno = e;
            return -1;
        }
        return named;
    }
    errno = EEXIST;
    return -1;
}

// Room on the file's disk for `bytes`: 0, or why not.
int RoomFor(int fd, std::uint64_t bytes) {
    if (bytes == 0)
        return 0;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0 &&
        (static_cast<long>(fs.f_type) == TmpfsMagic || static_cast<long>(fs.f_type) == RamfsMagic))
        os::MakeSureOfRoom(bytes); // its pages are memory
    // Had at once, so that the writing cannot run out halfway.
    // (Not posix_fallocate: where the file system cannot, it writes zeros.)
    if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) == 0 && vfs.f_bavail < bytes / vfs.f_frsize + 1)
        return ENOSPC;
    return 0;
}

std::string FolderFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? value : "";
}

} // namespace

FileHandle MakeScratchFile(const std::string& nearName, std::uint64_t bytes) {
    std::vector<std::pair<std::string, bool>> places; // a path, and whether it names a file
    if (!nearName.empty())
        places.emplace_back(nearName, true);
    const std::string temporary = FolderFromEnvironment("TMPDIR");
    places.emplace_back((temporary.empty() ? std::string("/tmp") : temporary) + "/", false);
    int error = 0;
    bool memoryShort = false;
    for (const auto& [path, isFile] : places) {
        try {
            const FolderAndName at = WalkToName(path, isFile);
            FileHandle file(Unnamed(at.folder.Fd()));
            if (!file.IsOpen()) {
                error = errno;
                continue;
            }
            if (const int e = RoomFor(file.Fd(), bytes); e != 0) {
                error = e;
                continue;
            }
            return file;
        } catch (const InOutError& e) {
            error = e.SystemError();
        } catch (const std::bad_alloc&) {
            memoryShort = true;
        }
    }
    if (memoryShort && error == 0)
        throw std::bad_alloc();
    throw InOutError::FromErrno(error != 0 ? error : ENOSPC);
}

} // namespace editor

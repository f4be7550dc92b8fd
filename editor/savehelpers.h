// What both save roads share: errors, names in the folder, the program's own temporary files.
#pragma once

#include "editor/filelayer.h"
#include "editor/ioerror.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace editor::saving {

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

[[noreturn]] void ThrowErrno();
// What a folder, device or pipe gives in place of a file.
[[noreturn]] void ThrowNotRegular(const struct stat& st);
// What a save that the system's rules for links would not allow gives.
[[noreturn]] void ThrowRefusedLink(int systemError);

// In slices, reporting to `progress` between them.
void WriteAll(int fd, Pieces pieces, WorkProgress* progress = nullptr);
std::size_t TotalSize(Pieces pieces);

std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
// The name in the folder, cut so that `extra` more characters still fit in a
// folder entry.
std::string ShortBase(const std::string& base, std::size_t extra);

// 0, or the errno of a sync the folder could have taken and failed.
int SyncFolder(int folder);

// Removes this file's temporary files that no running save holds: a save
// that was killed leaves one, that nothing else would ever remove.
void RemoveLeftovers(int folder, const std::string& base);
// Creates and locks a temporary file of a fresh name in the folder: the fd,
// or -1 with errno.
int CreateTemporary(int folder, const std::string& base, mode_t mode, std::string& temporary);

// Copies `size` bytes from the start of one file to the start of another.
void CopyBytes(int from, int to, off_t size);

} // namespace editor::saving

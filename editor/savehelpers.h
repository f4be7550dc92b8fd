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

// A save holds this from its first look at the file to its end, and lets go
// of it only while it reports its progress, where events are handled: a run
// that ends (EndSaveUnderWay) finds the save between two slices, or waits
// for it to get there. What the save notes under it is what such an end
// undoes; the notes are forgotten with the lock.
class SaveLock {
public:
    SaveLock();
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
};

// A file of the save's own, in `folder`, to remove if the run ends; an empty
// name forgets it.
void NoteTemporary(int folder, const std::string& name);
// The whole copy of the old bytes, named; the run's end removes it once the
// file is whole. An empty name forgets it.
void NoteOldCopy(int folder, const std::string& name, int copy);
// The file is about to be written over in place from its start; -1 once the
// new bytes are whole and synced, or the old ones put back.
void NoteWrittenOver(int file, off_t oldSize);

// In slices, reporting to `progress` between them (letting go of the
// SaveLock meanwhile); the end of the file written over in place is noted
// after each slice.
void WriteAll(int fd, const Pieces& pieces, WorkProgress* progress = nullptr);
// The same without a report: 0, or the errno of the failure.
int WritePieces(int fd, const Pieces& pieces);
std::size_t TotalSize(const Pieces& pieces);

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

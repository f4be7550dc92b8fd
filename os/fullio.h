// Reads and writes that see the whole job through: the system may do less
// than asked or be interrupted by a signal, and every caller would otherwise
// write the same loop.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace os {

// Reads until `size` bytes are in or the file ends: the count read, or -1
// with errno set.
ssize_t ReadFully(int fd, char* data, std::size_t size);
// The same from `offset`, leaving the file position alone.
ssize_t ReadFullyAt(int fd, char* data, std::size_t size, off_t offset);

// What a long write to one file puts in the file cache, kept flowing to the
// disk: each stretch is sent on its way as soon as it is written, and what
// lies more than a window behind is waited for and dropped from the cache.
// Left to the end, the whole file went to the disk only at the fsync, while
// nothing else was done, and its dirty cache filled a memory group, whose
// reclaim then waited for the disk at every page the write wanted. The
// window is smaller where a memory group has little room (WriteSlice).
class WriteBehind {
public:
    // The writes to come start at `at` in `fd`.
    WriteBehind(int fd, off_t at) : fd_(fd), end_(at), waited_(at) {}
    // The most that one call should write next; asks the room.
    std::size_t Most();
    // The call wrote `n` bytes after the last ones. 0, or the errno of a
    // write back that failed: the wait consumes the error, so the fsync to
    // come would not see it.
    int Wrote(std::size_t n);

private:
    int Stop(int error);

    int fd_;
    off_t end_;
    off_t waited_; // what lies before this is on the disk and out of the cache
    std::size_t window_ = 0;
};

// Writes every piece in order, gathered (writev) so that a text in pieces
// needs no copy: 0, or the errno of the failure (ENOSPC when the system
// takes nothing more without saying why). With `behind`, the writes go at
// its pace; without, they are written back a slice at a time when a memory
// group is short of room.
int WriteFully(int fd, std::span<const std::string_view> pieces, WriteBehind* behind = nullptr);
int WriteFully(int fd, std::string_view bytes);
// `size` bytes of the file `from` at `offset` put at the file position of
// `to` by the file system itself (copy_file_range: no pass through memory,
// shared blocks where it can). The count copied; less, with errno, when it
// stopped: EXDEV, EINVAL, ENOSYS or EOPNOTSUPP when it cannot copy so here
// (the rest is then for writes), 0 when `from` ended first; with `behind`,
// also a write back that failed (EIO), its bytes copied but not counted.
std::size_t CopyFromFile(int from, off_t offset, std::size_t size, int to,
                         WriteBehind* behind = nullptr);
// Whether an errno of CopyFromFile says only that writes must do the rest.
bool CopyNotHere(int error);

// One piece at `offset`, leaving the file position alone.
int WriteFullyAt(int fd, std::string_view bytes, off_t offset);

} // namespace os

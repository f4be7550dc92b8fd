// The small POSIX file layer under the text files: whole-file reads and
// atomic replacement, failures raised as InOutError with the system's number.
#pragma once

#include "editor/work.h"
#include "os/mapping.h"
#include "textmodel/block.h"
#include "textmodel/pieces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace editor {

// A text as the pieces it is stored in, written one after another.
using Pieces = textmodel::Pieces;

// One open file descriptor, closed when the handle goes out of scope.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle() { Close(); }

    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release();
    // Closes the descriptor; returns 0 or the errno of a failed close.
    int Close();

private:
    int fd_ = -1;
};

// What a file was when the program last read or wrote it, so that a change
// or a replacement by another program shows: its inode, size and times. The
// change time and the birth time are there because no utime can set them
// back (cp -p, touch -r put the modification time back). Not the mount: the
// same file seen through another mount (its folder bound read-only over
// itself) is no change.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::int64_t bornSeconds = 0; // 0 where the file system keeps none
    std::int64_t bornNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file a name leads to now (links followed); one that does
// not exist when the name leads nowhere or cannot be looked at.
FileStamp StampOfName(const std::string& name);
// The stamp of an open file; one that does not exist when it cannot be looked at.
FileStamp StampOfFile(int fd);

// A whole file's bytes, in a buffer that nothing clears before the read fills
// it: for a large file, clearing costs about as much again as reading. The
// buffer has room for a few bytes more, for the reader's last line end.
class FileBytes {
public:
    FileBytes(std::unique_ptr<char[]> data, std::size_t size, std::size_t capacity,
              FileStamp stamp = {})
        : data_(std::move(data)), size_(size), capacity_(capacity), stamp_(stamp) {}
    // The file's bytes where it maps them, read-only: no room to write in.
    FileBytes(std::shared_ptr<const os::Mapping> mapping, FileStamp stamp)
        : size_(mapping->Size()), capacity_(0), stamp_(stamp), mapping_(std::move(mapping)) {}
    std::string_view View() const {
        return mapping_ ? std::string_view(mapping_->Data(), size_)
                        : std::string_view(data_.get(), size_);
    }
    const std::shared_ptr<const os::Mapping>& Mapped() const { return mapping_; }
    char* Data() { return data_.get(); }
    std::size_t Capacity() const { return capacity_; }
    // Up to Capacity(); the bytes beyond the read ones are whatever was written.
    void Resize(std::size_t size) { size_ = size < capacity_ ? size : capacity_; }
    // The bytes as a block of the text model's, without a copy.
    textmodel::Block TakeBlock() { return {std::move(data_), size_, capacity_, false, nullptr}; }
    // The file as it was read.
    const FileStamp& Stamp() const { return stamp_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
    std::size_t capacity_;
    FileStamp stamp_;
    std::shared_ptr<const os::Mapping> mapping_;
};

// Files from this size on may be mapped, not read: those the room cannot
// hold twice over. A mapped text is the file's own pages, so another
// program writing into the file in place changes it; a text read is the
// user's alone, so whatever fits is read, as it always was.
inline constexpr std::size_t MapFrom = std::size_t(1) << 20;
// For the tests: files from this size on are mapped whatever the room.
std::size_t& MapAlwaysFrom();

// The whole content of a regular file. Nothing when the name does not exist;
// raises InOutError when it exists but cannot be read or is not a regular file
// (a folder, a device, a pipe), so that nothing hangs on /dev/zero. Reports
// to `progress` between slices; WorkCancelled leaves nothing behind.
std::optional<FileBytes> ReadWholeFile(const std::string& name, FileHandle& handle,
                                       WorkProgress* progress = nullptr);

// What a save that succeeded leaves: the file as written, and the errno of
// a folder sync that failed after the rename (0 when it did not): the new
// bytes are in place, but may not survive a power cut.
struct SaveOutcome {
    FileStamp stamp;
    int folderSyncError = 0;
};

// Makes `name` hold exactly `bytes`, never destroying the old file on failure:
// a temporary file in the same folder, synced, with the old file's mode (and
// owner where permitted) or 0666 less the umask, renamed over the target. A
// symbolic link's target is replaced, not the link, but a link is followed
// only where the system would follow it (in a sticky folder that everyone
// may write to, only one of the user's or of the folder's owner). A name that
// exists but is not a regular file is refused. Where a rename would change
// what the file is, an existing writable file is written in place over a
// synced copy of its old bytes. Raises InOutError. Reports to `progress`
// between the slices it writes; WorkCancelled leaves the old file as it was.
// When it fails after writing over the file in place and putting the old
// bytes back, `putBack` (when given) holds the file's stamps before and after:
// the same bytes, but a change time of the program's own.
struct PutBack {
    FileStamp before;
    FileStamp after;
};
SaveOutcome ReplaceFileContents(const std::string& name, Pieces bytes, FileHandle& handle,
                                WorkProgress* progress = nullptr, PutBack* putBack = nullptr);
inline SaveOutcome ReplaceFileContents(const std::string& name, std::string_view bytes,
                                       FileHandle& handle) {
    return ReplaceFileContents(name, Pieces(&bytes, 1), handle);
}

// For a run that ends while a save is under way (a signal, the display's
// end): leaves the file whole, putting back the old bytes that an in-place
// save wrote over from their whole copy, and removes the save's temporary
// files and the copy. Waits for the save to finish the slice it writes; it
// goes no further, so call this only on the way out. May be called on any
// thread, once; without a save under way it does nothing.
void EndSaveUnderWay();

} // namespace editor

// The small POSIX file layer under the text files: whole-file reads and
// atomic replacement, failures raised as InOutError with the system's number.
#pragma once

#include "textmodel/block.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace editor {

// A text as the pieces it is stored in, written one after another.
using Pieces = std::span<const std::string_view>;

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

// A whole file's bytes, in a buffer that nothing clears before the read fills
// it: for a large file, clearing costs about as much again as reading. The
// buffer has room for a few bytes more, for the reader's last line end.
class FileBytes {
public:
    FileBytes(std::unique_ptr<char[]> data, std::size_t size, std::size_t capacity)
        : data_(std::move(data)), size_(size), capacity_(capacity) {}
    std::string_view View() const { return {data_.get(), size_}; }
    char* Data() { return data_.get(); }
    std::size_t Capacity() const { return capacity_; }
    // Up to Capacity(); the bytes beyond the read ones are whatever was written.
    void Resize(std::size_t size) { size_ = size < capacity_ ? size : capacity_; }
    // The bytes as a block of the text model's, without a copy.
    textmodel::Block TakeBlock() { return {std::move(data_), size_, capacity_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
    std::size_t capacity_;
};

// The whole content of a regular file. Nothing when the name does not exist;
// raises InOutError when it exists but cannot be read or is not a regular file
// (a folder, a device, a pipe), so that nothing hangs on /dev/zero.
std::optional<FileBytes> ReadWholeFile(const std::string& name, FileHandle& handle);

// Makes `name` hold exactly `bytes`, never destroying the old file on failure:
// a temporary file in the same folder, synced, with the old file's mode (and
// owner where permitted) or 0666 less the umask, renamed over the target. A
// symbolic link's target is replaced, not the link. A name that exists but is
// not a regular file is refused. Only when the folder cannot take a temporary
// file is an existing writable file written in place. Raises InOutError.
void ReplaceFileContents(const std::string& name, Pieces bytes, FileHandle& handle);
inline void ReplaceFileContents(const std::string& name, std::string_view bytes,
                                FileHandle& handle) {
    ReplaceFileContents(name, Pieces(&bytes, 1), handle);
}

} // namespace editor

// The small POSIX file layer under the text files: whole-file reads and
// atomic replacement, failures raised as InOutError with the system's number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace editor {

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

// The whole content of a regular file. Nothing when the name does not exist;
// raises InOutError when it exists but cannot be read or is not a regular file
// (a folder, a device, a pipe), so that nothing hangs on /dev/zero.
std::optional<std::string> ReadWholeFile(const std::string& name, FileHandle& handle);

// Makes `name` hold exactly `bytes`, never destroying the old file on failure:
// a temporary file in the same folder, synced, with the old file's mode (and
// owner where permitted) or 0666 less the umask, renamed over the target. A
// symbolic link's target is replaced, not the link. A name that exists but is
// not a regular file is refused. Only when the folder cannot take a temporary
// file is an existing writable file written in place. Raises InOutError.
void ReplaceFileContents(const std::string& name, std::string_view bytes, FileHandle& handle);

} // namespace editor

// The input/output error raised by the file layer: the kind picks the
// message, the operating system's own number is kept beside it.
#pragma once

#include <stdexcept>
#include <string>

namespace editor {

enum class IoErrorKind {
    FileNotFound = 2,
    InvalidFilename = 3,
    TooManyOpenFiles = 4,
    FileAccessDenied = 5,
    ReadBeyondEndOfFile = 100,
    DiskFull = 101,
    InvalidNumericInput = 106,
    // The new bytes are in place, but the folder sync after the rename failed.
    SavedNotSynced = 1000,
    Other = 0, // "I/O error %d" with the system's number
};

class InOutError : public std::runtime_error {
public:
    InOutError(IoErrorKind kind, int systemError);

    // From an errno value, by meaning (never by number: EIO is 5 on Linux).
    static InOutError FromErrno(int systemError);

    IoErrorKind Kind() const { return kind_; }
    int SystemError() const { return systemError_; }

private:
    IoErrorKind kind_;
    int systemError_;
};

// The table's text for a kind, without the full stop the error box adds.
std::string IoErrorMessage(IoErrorKind kind, int systemError);

} // namespace editor

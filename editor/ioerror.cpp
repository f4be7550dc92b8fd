/*
 * Sorts errno values into a few error kinds and gives each kind its message. FromErrno picks the
 * kind, then the constructor builds the text once for what() and keeps kind and number beside it.
 */
#include "editor/ioerror.h"

#include <cerrno>

namespace editor {

namespace {

// Several errnos share a kind, so only the kept number still tells EISDIR from EROFS.
IoErrorKind KindOf(int e) {
    switch (e) {
    case ENOENT:
        return IoErrorKind::FileNotFound;
    case ENAMETOOLONG:
    case EILSEQ:
    case ENOTDIR:
    case ELOOP:
        return IoErrorKind::InvalidFilename;
    case EMFILE:
    case ENFILE:
        return IoErrorKind::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return IoErrorKind::FileAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return IoErrorKind::DiskFull;
    // EIO, for one, lands here and reads "I/O error 5" on Linux.
    default:
        return IoErrorKind::Other;
    }
}

} // namespace

InOutError::InOutError(IoErrorKind kind, int systemError)
    : std::runtime_error(IoErrorMessage(kind, systemError)), kind_(kind),
      systemError_(systemError) {}

InOutError InOutError::FromErrno(int systemError) {
    return InOutError(KindOf(systemError), systemError);
}

std::string IoErrorMessage(IoErrorKind kind, int systemError) {
    switch (kind) {
    case IoErrorKind::FileNotFound:
        return "File not found";
    case IoErrorKind::InvalidFilename:
        return "Invalid filename";
    case IoErrorKind::TooManyOpenFiles:
        return "Too many open files";
    case IoErrorKind::FileAccessDenied:
        return "File access denied";
    case IoErrorKind::ReadBeyondEndOfFile:
        return "Read beyond end of file";
    case IoErrorKind::DiskFull:
        return "Disk full";
    case IoErrorKind::InvalidNumericInput:
        return "Invalid numeric input";
    // KindOf never yields this kind, so it has to be constructed directly, with the sync's errno
    // as the number shown.
    case IoErrorKind::SavedNotSynced:
        return "The file was saved, but the system could not make sure that it is on the disk (I/O "
               "error " +
               std::to_string(systemError) + "): the new text may not survive a power cut";
    case IoErrorKind::Other:
        break;
    }
    // Outside the switch, so that a value that matches no case still gets a text.
    return "I/O error " + std::to_string(systemError);
}

} // namespace editor

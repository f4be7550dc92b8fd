#include "os/fullio.h"

#include "os/mapping.h"
#include "os/room.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <sys/uio.h>
#include <unistd.h>

namespace os {

namespace {

// Linux moves at most this much in one call anyway.
constexpr std::size_t LargestCall = std::size_t(1) << 30;

// Calls `call(done, n)` for the next `n` of `size` bytes until all are
// done or it moves none: the count done, or -1 with errno.
template <class Call> ssize_t Whole(std::size_t size, Call&& call) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = call(done, std::min(size - done, LargestCall));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // For a read this is the end of the file, so the count may fall short of `size`;
        // WriteFullyAt reports a short count as ENOSPC.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// What a write put in the file cache, written back and dropped, when the
// slice was cut for a memory group short of room. Not a file (a pipe):
// nothing to do.
void WriteBack(int fd, off_t from, std::size_t bytes, std::size_t slice) {
    if (slice == std::numeric_limits<std::size_t>::max() || from < 0 || bytes == 0)
        return;
    const auto n = static_cast<off_t>(bytes);
    if (::sync_file_range(fd, from, n,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER) == 0)
        (void)::posix_fadvise(fd, from, n, POSIX_FADV_DONTNEED);
}

// Far enough ahead of the waits to keep the disk busy, small beside what
// a memory group has to give; where the group is full (its cache the text's
// own mapped pages, say) no more than half of what its limit leaves, down
// to the least that keeps the disk going: each page more has the group's
// reclaim take one, which costs far more than the wait for the disk.
constexpr std::size_t Window = std::size_t(64) << 20;
constexpr std::size_t LeastWindow = std::size_t(16) << 20;
constexpr std::size_t SmallestCall = std::size_t(64) << 10;

} // namespace

std::size_t WriteBehind::Most() {
    window_ = std::min({Window, WriteSlice(), std::max(LeastWindow, FreeOfLimits() / 2)});
    return std::max(SmallestCall, window_ / 4);
}

int WriteBehind::Stop(int error) {
    end_ = -1;
    // Not a file (a pipe), or one that cannot: nothing to keep flowing, the
    // fsync does it all. Never an errno that has a copy go on by writes.
    return error == ESPIPE || error == EINVAL || error == ENOSYS ? 0 : error;
}

int WriteBehind::Wrote(std::size_t n) {
    if (n == 0 || end_ < 0)
        return 0;
    const off_t from = end_;
    end_ += static_cast<off_t>(n);
    if (::sync_file_range(fd_, from, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE) != 0)
        return Stop(errno);
    const off_t window = static_cast<off_t>(window_ > 0 ? window_ : Window);
    if (end_ - waited_ <= window)
        return 0;
    const off_t upTo = (end_ - window) & ~static_cast<off_t>(SmallestCall - 1);
    if (upTo <= waited_)
        return 0;
    const off_t length = upTo - waited_;
    if (::sync_file_range(fd_, waited_, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        return Stop(errno);
    (void)::posix_fadvise(fd_, waited_, length, POSIX_FADV_DONTNEED);
    waited_ = upTo;
    return 0;
}

ssize_t ReadFully(int fd, char* data, std::size_t size) {
    return Whole(size, [&](std::size_t done, std::size_t n) { return ::read(fd, data + done, n); });
}

ssize_t ReadFullyAt(int fd, char* data, std::size_t size, off_t offset) {
    return Whole(size, [&](std::size_t done, std::size_t n) {
        // pread leaves the file position alone, so the offset must advance with `done`.
        return ::pread(fd, data + done, n, offset + static_cast<off_t>(done));
    });
}

int WriteFully(int fd, std::span<const std::string_view> pieces, WriteBehind* behind) {
    // The pieces still to write, the first of them perhaps in part.
    std::size_t first = 0;
    std::size_t into = 0;
    for (;;) {
        while (first < pieces.size() && into >= pieces[first].size()) {
            ++first;
            into = 0;
        }
        if (first == pieces.size())
            return 0;
        const std::size_t slice = behind ? std::numeric_limits<std::size_t>::max() : WriteSlice();
        const std::size_t most = std::min(behind ? behind->Most() : slice, LargestCall);
        const off_t at = slice < LargestCall ? ::lseek(fd, 0, SEEK_CUR) : -1;
        iovec parts[16];
        int count = 0;
        std::size_t total = 0;
        for (std::size_t i = first; i < pieces.size() && count < 16 && total < most; ++i) {
            const std::size_t skip = i == first ? into : 0;
            const std::size_t n = std::min(pieces[i].size() - skip, most - total);
            if (n == 0)
                continue;
            parts[count].iov_base = const_cast<char*>(pieces[i].data() + skip);
            parts[count].iov_len = n;
            total += n;
            ++count;
        }
        const ssize_t n = ::writev(fd, parts, count);
        if (n < 0 && errno == EINTR)
            continue;
        // A mapped file cut short under the text: its lost pages become the
        // zeros the text reads there, and the write goes on.
        if (n < 0 && errno == EFAULT) {
            bool zeroed = false;
            for (int i = 0; i < count; ++i)
                zeroed =
                    ZeroLostPages(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len) ||
                    zeroed;
            if (zeroed)
                continue;
        }
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        if (!behind)
            WriteBack(fd, at, static_cast<std::size_t>(n), slice);
        else if (const int error = behind->Wrote(static_cast<std::size_t>(n)); error != 0)
            return error;
        // Step over what went out.
        auto left = static_cast<std::size_t>(n);
        while (left > 0) {
            const std::size_t rest = pieces[first].size() - into;
            if (left < rest) {
                into += left;
                left = 0;
            } else {
                left -= rest;
                ++first;
                into = 0;
            }
        }
    }
}

int WriteFully(int fd, std::string_view bytes) {
    return WriteFully(fd, std::span<const std::string_view>(&bytes, 1));
}

std::size_t CopyFromFile(int from, off_t offset, std::size_t size, int to, WriteBehind* behind) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t slice = behind ? behind->Most() : WriteSlice();
        const off_t at = !behind && slice < LargestCall ? ::lseek(to, 0, SEEK_CUR) : -1;
        off_t in = offset + static_cast<off_t>(done);
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr,
                                            std::min({size - done, slice, LargestCall}), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return done;
        }
        if (!behind) {
            WriteBack(to, at, static_cast<std::size_t>(n), slice);
        } else if (const int error = behind->Wrote(static_cast<std::size_t>(n)); error != 0) {
            // Short of the whole, so that the caller looks at errno.
            errno = error;
            return done;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool CopyNotHere(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == 0;
}

int WriteFullyAt(int fd, std::string_view bytes, off_t offset) {
    const ssize_t done = Whole(bytes.size(), [&](std::size_t from, std::size_t n) {
        const std::size_t slice = WriteSlice();
        const off_t at = offset + static_cast<off_t>(from);
        const ssize_t written = ::pwrite(fd, bytes.data() + from, std::min(n, slice), at);
        if (written > 0)
            WriteBack(fd, at, static_cast<std::size_t>(written), slice);
        return written;
    });
    if (done < 0)
        return errno;
    return static_cast<std::size_t>(done) < bytes.size() ? ENOSPC : 0;
}

} // namespace os

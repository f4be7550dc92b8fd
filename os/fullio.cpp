/*
 * Repeats read, pread, pwrite and writev until the whole job is done, a call moves nothing or a
 * call fails. Whole drives the single-buffer calls and counts what they moved; the gathered
 * WriteFully keeps its own position, since one writev may stop in the middle of a piece. A call
 * interrupted by a signal is made again from the same place.
 */
#include "os/fullio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

} // namespace

ssize_t ReadFully(int fd, char* data, std::size_t size) {
    return Whole(size, [&](std::size_t done, std::size_t n) { return ::read(fd, data + done, n); });
}

ssize_t ReadFullyAt(int fd, char* data, std::size_t size, off_t offset) {
    return Whole(size, [&](std::size_t done, std::size_t n) {
        // pread leaves the file position alone, so the offset must advance with `done`.
        return ::pread(fd, data + done, n, offset + static_cast<off_t>(done));
    });
}

int WriteFully(int fd, std::span<const std::string_view> pieces) {
    // The pieces still to write, the first of them perhaps in part.
    std::size_t first = 0;
    std::size_t into = 0;
    for (;;) {
        // Empty pieces are passed over here too, so `parts` gets at least one byte to write and a
        // writev result of 0 means no progress.
        while (first < pieces.size() && into >= pieces[first].size()) {
            ++first;
            into = 0;
        }
        if (first == pieces.size())
            return 0;
        iovec parts[16];
        int count = 0;
        std::size_t total = 0;
        for (std::size_t i = first; i < pieces.size() && count < 16 && total < LargestCall; ++i) {
            const std::size_t skip = i == first ? into : 0;
            const std::size_t n = std::min(pieces[i].size() - skip, LargestCall - total);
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
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        // Step over what went out.
        auto left = static_cast<std::size_t>(n);
        // With pieces of 5 and 8 bytes and 7 written, the first takes 5 and the remaining 2 become
        // `into` in the second.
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

int WriteFullyAt(int fd, std::string_view bytes, off_t offset) {
    const ssize_t done = Whole(bytes.size(), [&](std::size_t from, std::size_t n) {
        return ::pwrite(fd, bytes.data() + from, n, offset + static_cast<off_t>(from));
    });
    if (done < 0)
        return errno;
    return static_cast<std::size_t>(done) < bytes.size() ? ENOSPC : 0;
}

} // namespace os

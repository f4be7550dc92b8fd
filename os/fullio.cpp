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
} // namespace

ssize_t ReadFully(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, std::min(size - done, LargestCall));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

ssize_t ReadFullyAt(int fd, char* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, std::min(size - done, LargestCall),
                                  offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int WriteFully(int fd, std::span<const std::string_view> pieces) {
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
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, std::min(bytes.size() - done, LargestCall),
                     offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace os

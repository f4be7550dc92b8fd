/*
 * Wraps POSIX calls into whole-file reads and writes and a folder listing, throwing with the
 * system's reason when a file or folder cannot be used. Only a missing file on reading is returned
 * as a value.
 */
#include "tests/support/raw_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

std::optional<std::string> RawRead(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return std::nullopt;
    if (fd < 0)
        Fail("open " + name);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            Fail("read " + name);
        }
        // A read may give fewer bytes than asked, so only 0 marks the end.
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void RawWrite(const std::string& name, std::string_view bytes, mode_t mode) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        Fail("create " + name);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only a part: if 4 of 10 bytes went, the next call starts at byte 4 with
        // 6 left.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            Fail("write " + name);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The mode given to open is narrowed by the umask and ignored for an existing file; chmod sets
    // it exactly in both cases.
    if (::chmod(name.c_str(), mode) != 0)
        Fail("chmod " + name);
}

std::set<std::string> Entries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        Fail("opendir " + folder);
    std::set<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace support

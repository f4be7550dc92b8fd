// A memory control group of a test's own, with a limit, for a child process
// to enter: cgroup v1's memory controller where it is mounted, else cgroup
// v2. Removed when the object goes, once the child has ended.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace support {

class MemoryGroup {
public:
    explicit MemoryGroup(std::uint64_t limitBytes) {
        static int counter = 0;
        const std::string name =
            "/tavrinel-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        std::string v1Why, v2Why;
        if (MakeV1(name, limitBytes, v1Why) || MakeV2(name, limitBytes, v2Why))
            return;
        why_ = "no memory control group could be made (cgroup v1: " + v1Why +
               "; cgroup v2: " + v2Why + ")";
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;
    ~MemoryGroup() {
        if (!folder_.empty())
            ::rmdir(folder_.c_str());
    }

    bool Made() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    // The file a process writes its number to, to enter the group.
    std::string ProcsFile() const { return folder_ + "/cgroup.procs"; }

    // Moves the calling process into the group of `procsFile`.
    static bool Enter(const std::string& procsFile, std::string& why) {
        if (Write(procsFile, std::to_string(::getpid())))
            return true;
        why = "cannot enter " + procsFile + ": " + std::strerror(errno);
        return false;
    }

private:
    static std::string ReadAll(const std::string& path) {
        std::string text;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    }

    static bool Write(const std::string& path, const std::string& text) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        int e = errno;
        ::close(fd);
        errno = e;
        return ok;
    }

    static std::vector<std::string_view> Split(std::string_view text, char separator) {
        std::vector<std::string_view> parts;
        for (std::size_t at = 0;;) {
            std::size_t end = text.find(separator, at);
            parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
            if (end == std::string_view::npos)
                return parts;
            at = end + 1;
        }
    }

    // Where the hierarchy is mounted and this process's group in it.
    static bool OwnGroup(bool v2, std::string& folder) {
        const std::string mounts = ReadAll("/proc/self/mountinfo");
        const std::string groups = ReadAll("/proc/self/cgroup");
        for (std::string_view mount : Split(mounts, '\n')) {
            const std::size_t dash = mount.find(" - ");
            if (dash == std::string_view::npos)
                continue;
            const auto before = Split(mount.substr(0, dash), ' ');
            const auto after = Split(mount.substr(dash + 3), ' ');
            if (before.size() < 5 || after.size() < 3 || before[3] != "/")
                continue;
            bool fits = v2 ? after[0] == "cgroup2" : after[0] == "cgroup";
            if (fits && !v2) {
                fits = false;
                for (std::string_view option : Split(after[2], ','))
                    fits = fits || option == "memory";
            }
            if (!fits)
                continue;
            for (std::string_view line : Split(groups, '\n')) {
                const auto fields = Split(line, ':');
                if (fields.size() < 3)
                    continue;
                bool ours = v2 && fields[0] == "0" && fields[1].empty();
                for (std::string_view controller : Split(fields[1], ','))
                    ours = ours || (!v2 && controller == "memory");
                if (!ours)
                    continue;
                folder = std::string(before[4]) +
                         std::string(line.substr(fields[0].size() + fields[1].size() + 2));
                while (folder.size() > 1 && folder.back() == '/')
                    folder.pop_back();
                return true;
            }
        }
        return false;
    }

    bool MakeV1(const std::string& name, std::uint64_t limit, std::string& why) {
        std::string parent;
        if (!OwnGroup(false, parent)) {
            why = "the memory controller is not mounted";
            return false;
        }
        const std::string folder = parent + name;
        if (::mkdir(folder.c_str(), 0755) != 0) {
            why = "mkdir " + folder + ": " + std::strerror(errno);
            return false;
        }
        if (!Write(folder + "/memory.limit_in_bytes", std::to_string(limit))) {
            why = std::string("memory.limit_in_bytes: ") + std::strerror(errno);
            ::rmdir(folder.c_str());
            return false;
        }
        // No swap to run into instead of the limit.
        (void)Write(folder + "/memory.memsw.limit_in_bytes", std::to_string(limit));
        (void)Write(folder + "/memory.swappiness", "0");
        folder_ = folder;
        return true;
    }

    bool MakeV2(const std::string& name, std::uint64_t limit, std::string& why) {
        std::string parent;
        if (!OwnGroup(true, parent)) {
            why = "cgroup2 is not mounted";
            return false;
        }
        if (ReadAll(parent + "/cgroup.subtree_control").find("memory") == std::string::npos &&
            !Write(parent + "/cgroup.subtree_control", "+memory")) {
            why =
                "cannot enable the memory controller below " + parent + ": " + std::strerror(errno);
            return false;
        }
        const std::string folder = parent + name;
        if (::mkdir(folder.c_str(), 0755) != 0) {
            why = "mkdir " + folder + ": " + std::strerror(errno);
            return false;
        }
        if (!Write(folder + "/memory.max", std::to_string(limit))) {
            why = std::string("memory.max: ") + std::strerror(errno);
            ::rmdir(folder.c_str());
            return false;
        }
        (void)Write(folder + "/memory.swap.max", "0");
        folder_ = folder;
        return true;
    }

    std::string folder_;
    std::string why_;
};

} // namespace support

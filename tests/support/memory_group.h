// A memory control group of a test's own, with a limit, for a child process
// to enter: cgroup v1's memory controller where it is mounted, else cgroup
// v2. Removed when the object goes, once the child has ended.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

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
    // Its parent's: to leave it for the group it was made in.
    std::string ParentProcsFile() const {
        return folder_.substr(0, folder_.rfind('/')) + "/cgroup.procs";
    }

    // A new limit, while processes run in the group.
    bool SetLimit(std::uint64_t bytes) const {
        const std::string text = std::to_string(bytes);
        if (v2_)
            return Write(folder_ + "/memory.max", text);
        // v1 keeps memory and swap together at least as high as memory
        // alone: raised first, lowered after.
        const std::string memsw = folder_ + "/memory.memsw.limit_in_bytes";
        const bool raised = Write(memsw, text);
        const bool set = Write(folder_ + "/memory.limit_in_bytes", text);
        if (!raised)
            (void)Write(memsw, text);
        return set;
    }
    // What the group uses now, its file cache included.
    std::uint64_t Used() const {
        const std::string text =
            ReadAll(folder_ + (v2_ ? "/memory.current" : "/memory.usage_in_bytes"));
        return text.empty() ? 0 : std::stoull(text);
    }
    // How many processes the OOM killer ended in the group.
    int OomKills() const {
        std::istringstream lines(
            ReadAll(folder_ + (v2_ ? "/memory.events" : "/memory.oom_control")));
        for (std::string key; lines >> key;) {
            std::string value;
            lines >> value;
            if (key == "oom_kill")
                return std::stoi(value);
        }
        return 0;
    }

    // Moves the calling process into the group of `procsFile`.
    static bool Enter(const std::string& procsFile, std::string& why) {
        if (Write(procsFile, std::to_string(::getpid())))
            return true;
        why = "cannot enter " + procsFile + ": " + std::strerror(errno);
        return false;
    }

private:
    static std::string ReadAll(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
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

    // Where this process's group is, found without the program's own
    // parser (which reads /proc/self/mountinfo), so that a fault of that
    // parser is not shared: the hierarchy at the places systemd and the
    // container runtimes mount it, told by the file system's magic number,
    // and this process's line of /proc/self/cgroup ("id:controllers:path").
    static bool OwnGroup(bool v2, std::string& folder) {
        const long magic = v2 ? 0x63677270 /* CGROUP2_SUPER_MAGIC */
                              : 0x27e0eb /* CGROUP_SUPER_MAGIC */;
        const char* const places[] = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified",
                                      "/sys/fs/cgroup/memory"};
        std::string mount;
        for (const char* place : places) {
            struct statfs fs {};
            if (::statfs(place, &fs) == 0 && static_cast<long>(fs.f_type) == magic &&
                (v2 || std::string_view(place).ends_with("/memory"))) {
                mount = place;
                break;
            }
        }
        if (mount.empty())
            return false;
        std::istringstream lines(ReadAll("/proc/self/cgroup"));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
            const bool ours =
                v2 ? line.starts_with("0::") : controllers.find(",memory,") != std::string::npos;
            if (!ours)
                continue;
            folder = mount + line.substr(second + 1);
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            struct stat st {};
            return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
        v2_ = true;
        return true;
    }

    std::string folder_;
    bool v2_ = false;
    std::string why_;
};

} // namespace support

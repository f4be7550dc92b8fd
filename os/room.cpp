#include "os/room.h"

#include "os/fullio.h"
#include "os/mapping.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace os {

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();
// Kept free beside what an operation allocates: the box that says there is
// no room. A share of the growth on top covers the allocator's own rounding.
// Only growth asks, so a save or a paint never meets this.
constexpr std::uint64_t Margin = 2 * MiB;
constexpr std::uint64_t SmallAsItIs = 64 << 10;

// A file of the kernel's that is read again and again: kept open, read from
// its start each time (cgroup and proc files make their text afresh).
class KernelFile {
public:
    explicit KernelFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    KernelFile(KernelFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;
    KernelFile& operator=(KernelFile&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~KernelFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    // The text, or empty when it cannot be read.
    std::string_view Read(char* buffer, std::size_t size) const {
        if (fd_ < 0)
            return {};
        const ssize_t n = ReadFullyAt(fd_, buffer, size, 0);
        return n > 0 ? std::string_view(buffer, static_cast<std::size_t>(n)) : std::string_view();
    }

private:
    int fd_;
};

std::uint64_t ParseNumber(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The number after "key " (or "key:") at the start of a line of `text`.
std::uint64_t Field(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.starts_with(key) &&
            (line[key.size()] == ' ' || line[key.size()] == ':')) {
            line.remove_prefix(key.size() + 1);
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            return ParseNumber(line);
        }
        at = end + 1;
    }
    return 0;
}

// One level of the program's memory control group, or of a group above it:
// each may set a limit of its own.
struct GroupLevel {
    bool v2;
    KernelFile limit;
    KernelFile usage;
    KernelFile stat;

    // Whether the group can still give `wanted`: its limit less what it
    // uses, plus the file cache it can drop. Dirty cache counts too: the
    // kernel writes it back and then drops it, making the program wait, not
    // ending it; not counting it refused texts while another program wrote
    // a large file. Mapped files do not: they are some program's code in
    // use. A group that sets no limit always can. The statistics are read
    // only when the limit and the use alone leave too little: v1 adds them
    // up over every group below.
    bool CanGive(std::uint64_t wanted, bool& unreadable) const {
        char buffer[16384];
        const std::optional<std::uint64_t> bound = Bound(buffer, sizeof buffer, unreadable);
        if (!bound)
            return true;
        std::string_view text = usage.Read(buffer, sizeof buffer);
        if (text.empty()) {
            unreadable = true;
            return true;
        }
        const std::uint64_t used = ParseNumber(text);
        const std::uint64_t free = *bound > used ? *bound - used : 0;
        if (free >= wanted)
            return true;
        const FileCache cache = Cache(buffer, sizeof buffer);
        const std::uint64_t droppable =
            std::min(cache.all - std::min(cache.all, cache.mapped), used);
        return free + droppable >= wanted;
    }

    // The group's limit; nothing when it sets none, or when it cannot be
    // read (then `unreadable`: removed, or the program was moved).
    std::optional<std::uint64_t> Bound(char* buffer, std::size_t size, bool& unreadable) const {
        const std::string_view text = limit.Read(buffer, size);
        if (text.empty())
            unreadable = true;
        if (text.empty() || text.starts_with("max"))
            return std::nullopt;
        const std::uint64_t bound = ParseNumber(text);
        // v1 writes "no limit" as the largest page-aligned number.
        if (bound >= (std::uint64_t(1) << 62))
            return std::nullopt;
        return bound;
    }

    // The group's file cache, and what of it is mapped other than by the
    // text (some program's code in use) and what is not yet on the disk.
    // The text's own mappings are clean file pages the kernel drops for
    // room, mapped or not. v1 adds them up over every group below.
    struct FileCache {
        std::uint64_t all, mapped, busy;
    };
    FileCache Cache(char* buffer, std::size_t size) const {
        const std::string_view text = stat.Read(buffer, size);
        const char* prefix = v2 ? "" : "total_";
        auto field = [&](const char* name) { return Field(text, std::string(prefix) + name); };
        const std::uint64_t all = field("inactive_file") + field("active_file");
        std::uint64_t mapped = field(v2 ? "file_mapped" : "mapped_file");
        mapped -= std::min(mapped, MappedResident());
        return {all, mapped, mapped + field(v2 ? "file_dirty" : "dirty") + field("writeback")};
    }

    // What the limit leaves over the use, before the kernel must reclaim;
    // unlimited when the group sets no limit.
    std::uint64_t Free(bool& unreadable) const {
        char buffer[64];
        const std::optional<std::uint64_t> bound = Bound(buffer, sizeof buffer, unreadable);
        if (!bound)
            return Unlimited;
        const std::uint64_t used = ParseNumber(usage.Read(buffer, sizeof buffer));
        return *bound > used ? *bound - used : 0;
    }

    // What a write can put in the file cache before the kernel must reclaim
    // what it cannot: the free part of the limit and the clean cache.
    // Unlimited when the group sets no limit.
    std::uint64_t CacheRoom(bool& unreadable) const {
        char buffer[16384];
        const std::optional<std::uint64_t> bound = Bound(buffer, sizeof buffer, unreadable);
        if (!bound)
            return Unlimited;
        const std::uint64_t used = ParseNumber(usage.Read(buffer, sizeof buffer));
        const FileCache cache = Cache(buffer, sizeof buffer);
        const std::uint64_t clean = std::min(cache.all - std::min(cache.all, cache.busy), used);
        return (*bound > used ? *bound - used : 0) + clean;
    }
};

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos)
            return parts;
        at = end + 1;
    }
}

std::string ReadSmallFile(const char* path) {
    std::string text;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t n; (n = ReadFully(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// The levels of the program's memory control group, from its own up to the
// root of the mount that shows it, for cgroup v2 and for v1's memory
// controller, as `groups` (the text of /proc/self/cgroup) places it.
std::vector<GroupLevel> FindGroupLevels(std::string_view groups) {
    std::vector<GroupLevel> levels;
    const std::string mounts = ReadSmallFile("/proc/self/mountinfo");
    for (std::string_view mount : Split(mounts, '\n')) {
        // id parent dev root mountpoint options [tags] - fstype source superoptions
        const std::size_t dash = mount.find(" - ");
        if (dash == std::string_view::npos)
            continue;
        const std::vector<std::string_view> before = Split(mount.substr(0, dash), ' ');
        const std::vector<std::string_view> after = Split(mount.substr(dash + 3), ' ');
        if (before.size() < 5 || after.size() < 3)
            continue;
        const bool v2 = after[0] == "cgroup2";
        if (!v2 && after[0] != "cgroup")
            continue;
        if (!v2) {
            bool memory = false;
            for (std::string_view option : Split(after[2], ','))
                memory = memory || option == "memory";
            if (!memory)
                continue;
        }
        const std::string_view root = before[3];
        const std::string mountPoint(before[4]);
        // "id:controllers:path"; v2's line has id 0 and no controllers.
        for (std::string_view line : Split(groups, '\n')) {
            const std::vector<std::string_view> fields = Split(line, ':');
            if (fields.size() < 3)
                continue;
            bool ours = false;
            if (v2) {
                ours = fields[0] == "0" && fields[1].empty();
            } else {
                for (std::string_view controller : Split(fields[1], ','))
                    ours = ours || controller == "memory";
            }
            if (!ours)
                continue;
            std::string_view path = line.substr(fields[0].size() + fields[1].size() + 2);
            // A group outside what the mount shows cannot be read from here.
            if (root != "/") {
                if (!path.starts_with(root) ||
                    (path.size() > root.size() && path[root.size()] != '/'))
                    continue;
                path.remove_prefix(root.size());
            }
            std::string folder = mountPoint + std::string(path);
            while (folder.size() > mountPoint.size() && folder.back() == '/')
                folder.pop_back();
            // The root of a whole hierarchy takes no limit: it is not read.
            for (; root != "/" || folder.size() > mountPoint.size();) {
                GroupLevel level{
                    v2, KernelFile(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes")),
                    KernelFile(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes")),
                    KernelFile(folder + "/memory.stat")};
                if (level.limit.IsOpen() && level.usage.IsOpen())
                    levels.push_back(std::move(level));
                if (folder.size() <= mountPoint.size())
                    break;
                folder.resize(folder.rfind('/'));
            }
        }
    }
    return levels;
}

// Whether `bytes` of address space can still be mapped: what RLIMIT_AS and
// RLIMIT_DATA allow, and the commit limit under strict overcommit.
bool AddressSpaceFor(std::uint64_t bytes) {
    if (bytes >= std::numeric_limits<std::size_t>::max() / 2)
        return false;
    void* room = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    ::munmap(room, static_cast<std::size_t>(bytes));
    return true;
}

std::int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Every look finds the group again: a session moves a program into a group
// of its own after it started, and a limit may change at any time. Reading
// the program's groups costs a few microseconds; the levels are found anew
// only when they changed, or one of them could no longer be read.
class Room {
public:
    void MakeSureOf(std::size_t bytes, bool pages) {
        // A growth too small to need pages of its own is asked for as it is,
        // and so are pages already had.
        const std::uint64_t wanted = bytes > Unlimited / 2           ? Unlimited
                                     : pages || bytes <= SmallAsItIs ? bytes
                                                                     : bytes + bytes / 8 + Margin;
        std::lock_guard lock(mutex_);
        char buffer[4096];
        Refresh(buffer, sizeof buffer);
        bool unreadable = false;
        for (const GroupLevel& level : levels_) {
            if (!level.CanGive(wanted, unreadable))
                throw std::bad_alloc();
        }
        stale_ = unreadable;
        if (!MachineCanGive(wanted, buffer, sizeof buffer))
            throw std::bad_alloc();
        // Past the address-space limits a small growth fails cleanly, as
        // std::bad_alloc: only a large one is tried beforehand.
        if (!pages && wanted > SmallAsItIs && !AddressSpaceFor(wanted))
            throw std::bad_alloc();
    }

    std::uint64_t CacheRoom() {
        std::lock_guard lock(mutex_);
        char buffer[4096];
        Refresh(buffer, sizeof buffer);
        std::uint64_t room = Unlimited;
        bool unreadable = false;
        for (const GroupLevel& level : levels_)
            room = std::min(room, level.CacheRoom(unreadable));
        stale_ = stale_ || unreadable;
        return room;
    }

    std::uint64_t FreeOfLimits() {
        std::lock_guard lock(mutex_);
        char buffer[4096];
        Refresh(buffer, sizeof buffer);
        std::uint64_t free = Unlimited;
        bool unreadable = false;
        for (const GroupLevel& level : levels_)
            free = std::min(free, level.Free(unreadable));
        stale_ = stale_ || unreadable;
        return free;
    }

private:
    // The levels as the program's groups are now.
    void Refresh(char* buffer, std::size_t size) {
        // Opened before a fork, /proc/self is still the parent's.
        if (forked_.exchange(false))
            groupsFile_ = KernelFile("/proc/self/cgroup");
        const std::string_view groups = groupsFile_.Read(buffer, size);
        if (stale_ || groups != groupsSeen_) {
            groupsSeen_.assign(groups);
            levels_ = FindGroupLevels(groupsSeen_);
            stale_ = false;
        }
    }

    // What the whole machine has. Reading it is the dearest part of a look;
    // a small growth goes by a look of the last quarter second that found
    // plenty: a machine's memory does not move from group to group.
    bool MachineCanGive(std::uint64_t wanted, char* buffer, std::size_t size) {
        const std::int64_t now = NowMs();
        if (wanted > SmallAsItIs || now - machineSeenAt_ > MachineLookAge ||
            machineAvailable_ < Plenty) {
            const std::uint64_t kib = Field(memInfo_.Read(buffer, size), "MemAvailable");
            machineAvailable_ = kib > 0 ? kib * 1024 : Unlimited;
            machineSeenAt_ = now;
        }
        return wanted <= machineAvailable_;
    }
    static constexpr std::int64_t MachineLookAge = 250; // ms
    static constexpr std::uint64_t Plenty = 64 * MiB;

public:
    static void AfterFork() { forked_ = true; }

private:
    static inline std::atomic<bool> forked_ = false;
    const int atFork_ = ::pthread_atfork(nullptr, nullptr, &Room::AfterFork);
    std::mutex mutex_;
    KernelFile groupsFile_{"/proc/self/cgroup"};
    KernelFile memInfo_{"/proc/meminfo"};
    std::string groupsSeen_;
    std::vector<GroupLevel> levels_;
    bool stale_ = true;
    std::int64_t machineSeenAt_ = 0;
    std::uint64_t machineAvailable_ = 0;
};

Room& TheRoom() {
    static Room room;
    return room;
}

} // namespace

void MakeSureOfRoom(std::size_t bytes) {
    TheRoom().MakeSureOf(bytes, false);
}

void MakeSureOfPages(std::size_t bytes) {
    TheRoom().MakeSureOf(bytes, true);
}

std::size_t WriteSlice() noexcept {
    constexpr std::size_t Whole = std::numeric_limits<std::size_t>::max();
    std::uint64_t room = 0;
    try {
        room = TheRoom().CacheRoom();
    } catch (const std::bad_alloc&) {
    }
    if (room >= 256 * MiB)
        return Whole;
    // A quarter of the room, so that what reclaim can take is always there.
    return static_cast<std::size_t>(
        std::max<std::uint64_t>(SmallAsItIs, room / 4 & ~(SmallAsItIs - 1)));
}

std::size_t FreeOfLimits() noexcept {
    try {
        return static_cast<std::size_t>(std::min<std::uint64_t>(
            TheRoom().FreeOfLimits(), std::numeric_limits<std::size_t>::max()));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void GiveBack() noexcept {
    ::malloc_trim(0);
}

namespace {

// A virtual machine whose balloon reports free memory to the host gives
// back every large free run it has: a huge page then comes back from the
// host at its first touch, slower than the small pages that a desktop's
// free lists hold warm. Feature bit 5 of a balloon (device 5) is that.
bool FreeMemoryGoesToAHost() {
    const std::string devices = "/sys/bus/virtio/devices";
    DIR* list = ::opendir(devices.c_str());
    if (!list)
        return false;
    bool reports = false;
    while (const dirent* entry = ::readdir(list)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string device = devices + "/" + entry->d_name;
        if (!ReadSmallFile((device + "/device").c_str()).starts_with("0x0005"))
            continue;
        const std::string features = ReadSmallFile((device + "/features").c_str());
        if (features.size() > 5 && features[5] == '1') {
            reports = true;
            break;
        }
    }
    ::closedir(list);
    return reports;
}

// Advises `advice` for the whole `unit`s that lie in [data, data + bytes).
void AdviseInside(void* data, std::size_t bytes, std::uintptr_t unit, int advice) {
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (from + unit - 1) & ~(unit - 1);
    const std::uintptr_t last = (from + bytes) & ~(unit - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

constexpr std::uintptr_t Large = 2 * MiB;

// Whether large pages are made for every large enough run, advised or not.
bool LargePagesAlways() {
    const std::string mode = ReadSmallFile("/sys/kernel/mm/transparent_hugepage/enabled");
    return mode.find("[always]") != std::string::npos;
}

bool AdvisedLarge(std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Below a few large pages the saving is small and the rounding not.
    if (bytes < 4 * Large)
        return false;
    static const bool smallPagesServeBetter = FreeMemoryGoesToAHost();
    return !smallPagesServeBetter;
#else
    (void)bytes;
    return false;
#endif
}

} // namespace

std::size_t FaultUnit(std::size_t bytes) noexcept {
    static const bool always = LargePagesAlways();
    if ((always && bytes >= Large) || AdvisedLarge(bytes))
        return Large;
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

void PreferLargePages(void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    if (!AdvisedLarge(bytes))
        return;
    // Advice only: where the system has no large pages, small ones serve.
    AdviseInside(data, bytes, Large, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void MakePagesNow(void* data, std::size_t bytes) noexcept {
    // MADV_POPULATE_WRITE, Linux 5.14 on; older systems say EINVAL.
    constexpr int PopulateWrite = 23;
    if (bytes < 8 * MiB)
        return;
    AdviseInside(data, bytes, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), PopulateWrite);
}

} // namespace os

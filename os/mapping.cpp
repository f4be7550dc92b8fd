#include "os/mapping.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

// The live mappings as the signal handler sees them: address ranges in
// slots it reads without a lock.
constexpr int Slots = 256;
struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<int> lost{0};                // part of it reads zeros now
    std::atomic<std::uintptr_t> lostFrom{0}; // from this page on
};
Slot slots[Slots];
std::atomic<int> lost{0};
int notice[2] = {-1, -1};
struct sigaction before {};

// And as the program moves them: every Mapping, by the main thread.
std::mutex registry;
std::vector<Mapping*> mappings;

std::uintptr_t PageSize() {
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end)
            continue;
        // The file ends before this page: every page from here on is lost.
        const std::uintptr_t page = address & ~(PageSize() - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (zeros != MAP_FAILED) {
            const int saved = errno;
            // Only the pages before the zeros can fault again.
            const std::uintptr_t from = slot.lostFrom.load();
            if (from == 0 || page < from)
                slot.lostFrom.store(page);
            slot.lost.store(1);
            lost.store(1);
            const char byte = 1;
            (void)!::write(notice[1], &byte, 1);
            errno = saved;
            return;
        }
    }
    // Not a mapping's: as it would have been without the guard.
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(signal, info, context);
    } else if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
               before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
    } else {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &plain, nullptr);
        // The read is made again and ends the program as it would have.
    }
}

bool Guard() {
    static const bool set = [] {
        if (::pipe2(notice, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        struct sigaction guard {};
        guard.sa_sigaction = OnBusError;
        guard.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
        sigemptyset(&guard.sa_mask);
        return ::sigaction(SIGBUS, &guard, &before) == 0;
    }();
    return set;
}

int Claim(std::uintptr_t begin, std::uintptr_t end) {
    for (int i = 0; i < Slots; ++i) {
        std::uintptr_t free = 0;
        if (slots[i].begin.load() == 0 && slots[i].end.compare_exchange_strong(free, end)) {
            slots[i].begin.store(begin, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

} // namespace

std::shared_ptr<Mapping> Mapping::Map(int fd, std::size_t size) {
    struct stat st {};
    if (size == 0 || !Guard() || ::fstat(fd, &st) != 0)
        return nullptr;
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0)
        return nullptr;
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        const int e = errno;
        ::close(kept);
        errno = e;
        return nullptr;
    }
    Mapping* made = new (std::nothrow)
        Mapping(static_cast<const char*>(data), size, st.st_dev, st.st_ino, kept);
    if (!made || made->slot_ < 0) {
        delete made;
        if (!made) {
            ::munmap(data, size);
            ::close(kept);
        }
        errno = ENOMEM;
        return nullptr;
    }
    return std::shared_ptr<Mapping>(made);
}

Mapping::Mapping(const char* data, std::size_t size, dev_t device, ino_t inode, int fd)
    : data_(data), size_(size), device_(device), inode_(inode), fd_(fd) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = (begin + size + PageSize() - 1) & ~(PageSize() - 1);
    try {
        const std::lock_guard lock(registry);
        mappings.push_back(this);
    } catch (...) {
        return;
    }
    slot_ = Claim(begin, end);
    if (slot_ < 0) {
        const std::lock_guard lock(registry);
        mappings.pop_back();
    }
}

Mapping::~Mapping() {
    if (slot_ >= 0) {
        const std::lock_guard lock(registry);
        std::erase(mappings, this);
        slots[slot_].begin.store(0);
        slots[slot_].end.store(0);
        slots[slot_].lost.store(0);
        slots[slot_].lostFrom.store(0);
    }
    ::munmap(const_cast<char*>(data_), size_);
    if (fd_ >= 0)
        ::close(fd_);
}

void Mapping::ReadInOrder() const {
    (void)::madvise(const_cast<char*>(data_), size_, MADV_SEQUENTIAL);
}

void Mapping::ReadAnywhere() const {
    (void)::madvise(const_cast<char*>(data_), size_, MADV_NORMAL);
}

bool Mapping::MoveTo(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0)
        return false;
    // What was lost already reads zeros, as the text showed it: it stays so,
    // whatever the file holds there now.
    std::size_t moving = size_;
    if (slot_ >= 0 && slots[slot_].lost.load() != 0)
        moving =
            std::min(size_, slots[slot_].lostFrom.load() - reinterpret_cast<std::uintptr_t>(data_));
    if (moving > 0 && ::mmap(const_cast<char*>(data_), moving, PROT_READ, MAP_FIXED | MAP_PRIVATE,
                             fd, 0) == MAP_FAILED) {
        const int e = errno;
        ::close(kept);
        errno = e;
        return false;
    }
    ::close(fd_);
    fd_ = kept;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

bool MoveMappingsOf(dev_t device, ino_t inode, int fd) {
    const std::lock_guard lock(registry);
    for (Mapping* mapping : mappings)
        if (mapping->Device() == device && mapping->Inode() == inode && !mapping->MoveTo(fd))
            return false;
    return true;
}

bool IsMapped(dev_t device, ino_t inode) {
    const std::lock_guard lock(registry);
    for (const Mapping* mapping : mappings)
        if (mapping->Device() == device && mapping->Inode() == inode)
            return true;
    return false;
}

bool FileUnder(const char* p, std::size_t n, int& fd, off_t& offset) {
    const std::lock_guard lock(registry);
    for (const Mapping* mapping : mappings) {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const auto begin = reinterpret_cast<std::uintptr_t>(mapping->data_);
        if (at < begin || n > mapping->size_ || at - begin > mapping->size_ - n)
            continue;
        if (mapping->slot_ < 0 || slots[mapping->slot_].lost.load() != 0)
            return false;
        fd = mapping->fd_;
        offset = static_cast<off_t>(at - begin);
        return true;
    }
    return false;
}

bool ZeroLostPages(const char* p, std::size_t n) {
    const std::lock_guard lock(registry);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const Mapping* mapping : mappings) {
        const auto begin = reinterpret_cast<std::uintptr_t>(mapping->data_);
        const std::uintptr_t end = begin + mapping->size_;
        if (mapping->slot_ < 0 || at >= end || at + n <= begin)
            continue;
        struct stat st {};
        if (::fstat(mapping->fd_, &st) != 0)
            return false;
        // The first page wholly past the file's end, or of these bytes.
        const std::uintptr_t page = PageSize();
        const auto held = static_cast<std::uintptr_t>(std::max<off_t>(st.st_size, 0));
        std::uintptr_t first =
            held >= mapping->size_ ? end : begin + ((held + page - 1) & ~(page - 1));
        first = std::max(first, at & ~(page - 1));
        const std::uintptr_t zeroed = slots[mapping->slot_].lostFrom.load();
        if (first >= std::min(end, at + n) || (zeroed != 0 && first >= zeroed))
            return false;
        // Read here, the guard maps zeros over it and the rest; a page
        // the file holds again reads as it is.
        (void)*reinterpret_cast<const volatile char*>(first);
        const std::uintptr_t now = slots[mapping->slot_].lostFrom.load();
        return now != 0 && now <= first;
    }
    return false;
}

namespace {

// The pages of a file's first `size` bytes held in its cache, counted by
// the kernel (cachestat, Linux 6.5 on): it steps over a stretch never read
// at once, where mincore asks after every page. False where it cannot.
bool CachedPages(int fd, std::size_t size, std::uint64_t& pages) {
#ifdef __NR_cachestat
    constexpr long Cachestat = __NR_cachestat;
#else
    constexpr long Cachestat = 451; // the same on every architecture
#endif
    static std::atomic<bool> missing{false};
    if (missing.load(std::memory_order_relaxed))
        return false;
    struct {
        std::uint64_t offset, length;
    } range{0, size};
    struct {
        std::uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
    } stat{};
    if (::syscall(Cachestat, fd, &range, &stat, 0) != 0) {
        if (errno == ENOSYS)
            missing.store(true, std::memory_order_relaxed);
        return false;
    }
    pages = stat.cache;
    return true;
}

// The same where the mapping shows them: a byte a page.
std::uint64_t ResidentPages(const Mapping& mapping) {
    const std::uintptr_t page = PageSize();
    std::uint64_t resident = 0;
    unsigned char in[4096]; // a page each, looked at a stretch at a time
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping.Data());
    const std::uintptr_t end = (begin + mapping.Size() + page - 1) & ~(page - 1);
    for (std::uintptr_t at = begin; at < end;) {
        const std::uintptr_t n = std::min<std::uintptr_t>((end - at) / page, sizeof in);
        if (::mincore(reinterpret_cast<void*>(at), n * page, in) != 0)
            break;
        for (std::uintptr_t i = 0; i < n; ++i)
            resident += in[i] & 1;
        at += n * page;
    }
    return resident;
}

} // namespace

std::uint64_t MappedResident() {
    const std::lock_guard lock(registry);
    if (mappings.empty())
        return 0;
    // A save in slices asks before each, and is answered from an earlier
    // look: one a tenth of a second old, or older where looking took long
    // (texts of many gigabytes with mincore), so that looking never takes
    // more than a few hundredths of the time.
    static std::uint64_t seen = 0;
    static std::chrono::steady_clock::time_point seenAt{};
    static std::chrono::steady_clock::duration lookedFor{};
    const auto now = std::chrono::steady_clock::now();
    if (seenAt != std::chrono::steady_clock::time_point{} &&
        now - seenAt < std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(100),
                                                                     30 * lookedFor))
        return seen;
    std::uint64_t pages = 0;
    for (const Mapping* mapping : mappings) {
        std::uint64_t cached = 0;
        const bool counted = mapping->slot_ >= 0 && slots[mapping->slot_].lost.load() == 0 &&
                             CachedPages(mapping->fd_, mapping->Size(), cached);
        pages += counted ? cached : ResidentPages(*mapping);
    }
    seen = pages * PageSize();
    seenAt = std::chrono::steady_clock::now();
    lookedFor = seenAt - now;
    return seen;
}

int LostBytesNotice() {
    Guard();
    return notice[0];
}

bool TakeLostBytes() {
    char drained[64];
    if (notice[0] >= 0)
        while (::read(notice[0], drained, sizeof drained) > 0) {
        }
    return lost.exchange(0) != 0;
}

} // namespace os

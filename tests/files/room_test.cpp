// The room check against real limits: an address-space limit, and a memory
// control group whose limit the kernel enforces by killing, not by failing
// an allocation.
#include "sandbox.h"

#include "os/room.h"
#include "tests/support/memory_group.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace files_test {
namespace {

constexpr std::size_t MiB = 1 << 20;

std::size_t AddressSpaceInUse() {
    const std::string statm = RawRead("/proc/self/statm").value();
    return std::stoull(statm) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Memory that is really used: every page written.
void* Touch(std::size_t bytes) {
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(memory, MAP_FAILED);
    std::memset(memory, 1, bytes);
    return memory;
}

// Past the time for which a small growth may go unchecked.
void LetTheLastLookAge() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

TEST(RoomTest, AddressSpaceLimit) {
    RunInChild([] {
        const rlim_t limit = AddressSpaceInUse() + 300 * MiB;
        const rlimit bound{limit, limit};
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &bound), 0);
        EXPECT_NO_THROW(os::MakeSureOfRoom(1));
        EXPECT_NO_THROW(os::MakeSureOfRoom(200 * MiB));
        EXPECT_THROW(os::MakeSureOfRoom(280 * MiB), std::bad_alloc);
        EXPECT_THROW(os::MakeSureOfRoom(std::size_t(-1)), std::bad_alloc);
    });
}

TEST(RoomTest, MemoryGroupLimitAndUse) {
    support::MemoryGroup group(320 * MiB);
    if (!group.Made())
        GTEST_SKIP() << group.Why();
    TempFolder dir;
    RunInChild([&] {
        std::string why;
        if (!support::MemoryGroup::Enter(group.ProcsFile(), why))
            SkipChild(why);
        // Nothing but the group limits this much: the address space is free.
        EXPECT_NO_THROW(os::MakeSureOfRoom(200 * MiB));
        EXPECT_THROW(os::MakeSureOfRoom(400 * MiB), std::bad_alloc);

        // What the group already uses counts.
        Touch(200 * MiB);
        EXPECT_THROW(os::MakeSureOfRoom(200 * MiB), std::bad_alloc);
        EXPECT_NO_THROW(os::MakeSureOfRoom(40 * MiB));

        // Close to the limit a small growth still fits, with no reserve
        // demanded beside it; what is not there is refused, once the last
        // look has aged.
        Touch(85 * MiB);
        LetTheLastLookAge();
        EXPECT_NO_THROW(os::MakeSureOfRoom(16));
        LetTheLastLookAge();
        EXPECT_THROW(os::MakeSureOfRoom(40 * MiB), std::bad_alloc);
    });
}

// File cache charged to the group can be dropped: it is room.
TEST(RoomTest, FileCacheIsRoom) {
    support::MemoryGroup group(320 * MiB);
    if (!group.Made())
        GTEST_SKIP() << group.Why();
    TempFolder dir;
    RunInChild([&] {
        std::string why;
        if (!support::MemoryGroup::Enter(group.ProcsFile(), why))
            SkipChild(why);
        // Written a piece at a time, so that only the cache holds the file
        // (a sanitizer's allocator keeps freed blocks a while).
        int fd = ::open((dir / "cached").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string piece(MiB, 'c');
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(::write(fd, piece.data(), piece.size()), ssize_t(piece.size()));
        ::fsync(fd);
        ::close(fd);
        EXPECT_NO_THROW(os::MakeSureOfRoom(200 * MiB));
    });
}

} // namespace
} // namespace files_test

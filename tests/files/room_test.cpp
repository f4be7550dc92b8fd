// The room check against real limits: an address-space limit, and a memory
// control group whose limit the kernel enforces by killing, not by failing
// an allocation.
#include "sandbox.h"

#include "os/fullio.h"
#include "os/mapping.h"
#include "os/room.h"
#include "tests/support/memory_group.h"
#include "textmodel/block.h"
#include "textmodel/gapvector.h"
#include "textmodel/textbuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
    RunInGroup(group, [&] {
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
    RunInGroup(group, [&] {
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

// A text's mapped file pages are file cache the kernel drops and reads
// again: mapped and read, they are room still, where other mapped pages
// are not counted.
TEST(RoomTest, MappedTextIsRoom) {
    support::MemoryGroup group(320 * MiB);
    if (!group.Made())
        GTEST_SKIP() << group.Why();
    TempFolder dir;
    RunInGroup(group, [&] {
        int fd = ::open((dir / "mapped").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string piece(MiB, 'm');
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(::write(fd, piece.data(), piece.size()), ssize_t(piece.size()));
        ::fsync(fd);
        const auto mapping = os::Mapping::Map(fd, 200 * MiB);
        ::close(fd);
        ASSERT_NE(mapping, nullptr);
        std::size_t sum = 0;
        for (std::size_t at = 0; at < mapping->Size(); at += 4096)
            sum += static_cast<unsigned char>(mapping->Data()[at]);
        EXPECT_EQ(sum, 200 * MiB / 4096 * 'm');
        EXPECT_GE(os::MappedResident(), 150 * MiB);
        EXPECT_NO_THROW(os::MakeSureOfRoom(200 * MiB));
    });
}

// A session moves a program into a group of its own after it started, and
// a group's limit may change while it runs: every look sees them, the very
// next one too, however small the growth.
TEST(RoomTest, GroupEnteredAndLimitChangedAfterStart) {
    support::MemoryGroup group(320 * MiB);
    if (!group.Made())
        GTEST_SKIP() << group.Why();
    RunInChild([&] {
        // Outside it, only the machine limits.
        EXPECT_NO_THROW(os::MakeSureOfRoom(400 * MiB));
        EXPECT_NO_THROW(os::MakeSureOfRoom(16));
        std::string why;
        if (!support::MemoryGroup::Enter(group.ProcsFile(), why))
            SkipChild(why);
        EXPECT_THROW(os::MakeSureOfRoom(400 * MiB), std::bad_alloc);
        EXPECT_NO_THROW(os::MakeSureOfRoom(200 * MiB));

        ASSERT_TRUE(group.SetLimit(120 * MiB));
        EXPECT_THROW(os::MakeSureOfRoom(200 * MiB), std::bad_alloc);
        // Less than a mebibyte left: a small growth is refused at once.
        ASSERT_TRUE(group.SetLimit(group.Used() + 768 * 1024));
        EXPECT_THROW(os::MakeSureOfRoom(1 * MiB), std::bad_alloc);
        EXPECT_THROW(os::MakeSureOfPages(1 * MiB), std::bad_alloc);
        EXPECT_NO_THROW(os::MakeSureOfRoom(16));
        ASSERT_TRUE(group.SetLimit(600 * MiB));
        EXPECT_NO_THROW(os::MakeSureOfRoom(400 * MiB));

        // Out of the group again, its limit is no longer the program's.
        ASSERT_TRUE(group.SetLimit(100 * MiB));
        if (!support::MemoryGroup::Enter(group.ParentProcsFile(), why))
            SkipChild(why);
        EXPECT_NO_THROW(os::MakeSureOfRoom(400 * MiB));
    });
}

// Memory had but never written costs nothing until it is written, and then
// the kernel charges it: the room after a text, where a paste goes, and
// the gap of a line index moved to its start. With less room than they
// need left, the edit is refused with nothing changed, and keys anywhere
// (which move nothing) still go in. Unasked, the kernel's OOM killer ends
// the child.
TEST(RoomTest, GapsWrittenFirstAreGrowth) {
    support::MemoryGroup group(320 * MiB);
    if (!group.Made())
        GTEST_SKIP() << group.Why();
    RunInGroup(group, [&] {
        constexpr std::size_t Size = 64 * MiB;
        textmodel::Block block = textmodel::MakeBlock(Size + textmodel::GapFor(Size));
        std::memset(block.data.get(), 'a', Size);
        block.size = Size;
        textmodel::TextBuffer text;
        text.Adopt(std::move(block));
        // Eight million entries in a vector that grows to twice that: a
        // gap of 64 MiB never written.
        textmodel::GapVector<std::size_t> index;
        index.Reserve(8 * MiB);
        for (std::size_t i = 0; i < 8 * MiB; ++i)
            index.PushBack(i);
        index.Reserve(1);

        const std::string paste(2 * MiB, 'p'); // into the text's room of 4 MiB
        ASSERT_TRUE(group.SetLimit(group.Used() + 1 * MiB));
        EXPECT_THROW(text.Replace(Size / 2, 0, paste), std::bad_alloc);
        EXPECT_EQ(text.Size(), Size);
        EXPECT_EQ(text.At(Size / 2), 'a');
        EXPECT_NO_THROW(text.Replace(0, 0, "k"));
        EXPECT_NO_THROW(text.Replace(Size + 1, 0, "z"));
        EXPECT_EQ(text.At(0), 'k');
        EXPECT_EQ(text.At(Size + 1), 'z');
        EXPECT_THROW(index.Reserve(1, 0), std::bad_alloc);
        EXPECT_NO_THROW(index.Reserve(1));
        index.PushBack(8 * MiB);
        EXPECT_EQ(index.At(8 * MiB), 8 * MiB);
        EXPECT_EQ(group.OomKills(), 0);
        ASSERT_TRUE(group.SetLimit(320 * MiB));
    });
}

// A memory group charges the file cache a write makes to the writer, and
// cgroup v1 cannot write dirty cache back to make room: a write larger than
// the room, unsliced, has the kernel end the writer. With 4 MiB left a write
// of 64 MiB goes out whole, and the child lives.
TEST(RoomTest, LargeWriteWithLittleRoom) {
#if defined(__SANITIZE_ADDRESS__)
    // Its quarantine keeps what is freed for a while, more than 4 MiB.
    GTEST_SKIP() << "AddressSanitizer's quarantine does not fit 4 MiB of room";
#endif
    support::MemoryGroup group(320 * MiB);
    if (!group.Made())
        GTEST_SKIP() << group.Why();
    TempFolder dir;
    struct statfs fs {};
    if (::statfs(dir.Path().c_str(), &fs) == 0 && fs.f_type == 0x01021994 /* TMPFS_MAGIC */)
        GTEST_SKIP() << "the temporary folder is a tmpfs: its pages are not cache to write back";
    RunInGroup(group, [&] {
        const std::string text(64 * MiB, 'w');
        const std::string name = dir / "written";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(group.SetLimit(group.Used() + 4 * MiB));
        EXPECT_EQ(os::WriteFully(fd, text), 0);
        EXPECT_EQ(os::WriteFullyAt(fd, text, static_cast<off_t>(text.size())), 0);
        EXPECT_EQ(::fsync(fd), 0);
        ::close(fd);
        EXPECT_EQ(group.OomKills(), 0);
        ASSERT_TRUE(group.SetLimit(320 * MiB));
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), 2 * text.size());
    });
}

} // namespace
} // namespace files_test

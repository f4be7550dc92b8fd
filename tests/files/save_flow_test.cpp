// A large save's written cache flows to the disk as it goes: what lies well
// behind the write is on the disk and out of the cache before the save ends,
// on both roads and for both kinds of text (in memory, and a mapped file's
// stretches copied by the file system); with little room in a memory group
// the save goes whole and nothing is killed. And the room's count of a
// mapped text's cached pages, against mincore's own.
#include "sandbox.h"

#include "editor/filelayer.h"
#include "os/mapping.h"
#include "os/room.h"
#include "tests/support/memory_group.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>

namespace files_test {
namespace {

constexpr std::size_t MiB = 1 << 20;

bool OnTmpfs(const std::string& folder) {
    struct statfs fs {};
    return ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == 0x01021994; // TMPFS_MAGIC
}

// A text whose every MiB differs, so that a stretch written twice or out of
// place shows.
std::string Numbered(std::size_t megabytes) {
    std::string text;
    text.reserve(megabytes * MiB);
    for (std::size_t m = 0; m < megabytes; ++m) {
        std::string line = "MiB " + std::to_string(m) + " \xE9t\xE9\r\n";
        while (text.size() + line.size() <= (m + 1) * MiB)
            text += line;
        text.resize((m + 1) * MiB, '.');
    }
    return text;
}

void WriteFile(const std::string& name, std::string_view bytes) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

// The pages of the file's first `bytes` in the cache, as mincore sees them
// through a mapping of its own.
std::size_t CachedPages(const std::string& name, std::size_t bytes) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    EXPECT_NE(at, MAP_FAILED);
    if (at == MAP_FAILED)
        return 0;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    EXPECT_EQ(::mincore(at, bytes, in.data()), 0);
    ::munmap(at, bytes);
    std::size_t cached = 0;
    for (unsigned char c : in)
        cached += c & 1;
    return cached;
}

struct Reports : editor::WorkProgress {
    int count = 0;
    bool Progress(double) override {
        ++count;
        return true;
    }
};

// The text as a user's is after a few keys: pieces around a few typed bytes,
// the rest either in memory or the opened file's mapping.
struct Text {
    std::optional<editor::FileBytes> mapped;
    std::string inMemory;
    std::string_view parts[3];
    std::string expected;

    Text(const std::string& opened, std::size_t megabytes, bool map) {
        inMemory = Numbered(megabytes);
        WriteFile(opened, inMemory);
        std::string_view whole = inMemory;
        if (map) {
            const std::size_t before = editor::MapAlwaysFrom();
            editor::MapAlwaysFrom() = editor::MapFrom;
            editor::FileHandle handle;
            mapped = editor::ReadWholeFile(opened, handle);
            editor::MapAlwaysFrom() = before;
            EXPECT_TRUE(mapped && mapped->Mapped());
            whole = mapped->View();
        }
        parts[0] = whole.substr(0, 3000);
        parts[1] = "typed";
        parts[2] = whole.substr(3000);
        expected = inMemory.substr(0, 3000) + "typed" + inMemory.substr(3000);
    }
    editor::Pieces Pieces() const { return editor::Pieces(parts, 3); }
};

struct FlowCase {
    const char* name;
    bool mapped;
    bool inPlace; // a second name makes the save write over the file
};

void PrintTo(const FlowCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveFlowTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(SaveFlowTest, WrittenCacheIsOnTheDiskAndDroppedBehindTheWrite) {
    const FlowCase& c = GetParam();
    TempFolder dir;
    const std::string opened = dir / "opened.txt";
    const std::string target = dir / "saved.txt";
    const Text text(opened, 160, c.mapped);
    if (c.inPlace) {
        WriteFile(target, "old bytes");
        ASSERT_EQ(::link(target.c_str(), (dir / "other name.txt").c_str()), 0);
    }
    editor::FileHandle handle;
    Reports reports;
    editor::ReplaceFileContents(target, text.Pieces(), handle, &reports);
    EXPECT_GE(reports.count, 160 / 8);
    // Looked at before the file is read back, which brings its pages in.
    // The first 64 MiB lay more than a window behind the end: written and
    // dropped while the save went on. A save that leaves its cache to the
    // fsync has every page still there.
    if (OnTmpfs(dir.Path())) {
        std::printf("the temporary folder is a tmpfs: its pages are the file, not cache\n");
    } else {
        EXPECT_LT(CachedPages(target, 64 * MiB), 64 * MiB / 4096 / 8);
    }
    EXPECT_TRUE(RawRead(target) == text.expected);
    if (c.inPlace) {
        EXPECT_TRUE(RawRead(dir / "other name.txt") == text.expected);
    }
}

// With 16 MiB of room left in its memory group, a save of 64 MiB goes
// whole, as a write does (LargeWriteWithLittleRoom): its window and its
// calls as small as the room asks, so the group never holds more dirty
// cache than it can take (cgroup v1 cannot write it back to make room). A
// mapped text's stretches are copied the same way, their pages read in as
// the copy goes.
TEST_P(SaveFlowTest, GoesWholeWithLittleRoom) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's quarantine does not fit 16 MiB of room";
#endif
    const FlowCase& c = GetParam();
    support::MemoryGroup group(480 * MiB);
    if (!group.Made())
        GTEST_SKIP() << group.Why();
    TempFolder dir;
    if (OnTmpfs(dir.Path()))
        GTEST_SKIP() << "the temporary folder is a tmpfs: its pages are not cache to write back";
    RunInGroup(group, [&] {
        const std::string target = dir / "saved.txt";
        const Text text(dir / "opened.txt", 64, c.mapped);
        if (c.inPlace) {
            WriteFile(target, "old bytes");
            ASSERT_EQ(::link(target.c_str(), (dir / "other name.txt").c_str()), 0);
        }
        // The opened file's cache goes too, so that its pages come in as the
        // copy reads them, charged to the group.
        const int opened = ::open((dir / "opened.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(opened, 0);
        ::posix_fadvise(opened, 0, 0, POSIX_FADV_DONTNEED);
        ::close(opened);
        ASSERT_TRUE(group.SetLimit(group.Used() + 16 * MiB));
        editor::FileHandle handle;
        Reports reports;
        EXPECT_NO_THROW(editor::ReplaceFileContents(target, text.Pieces(), handle, &reports));
        EXPECT_EQ(group.OomKills(), 0);
        ASSERT_TRUE(group.SetLimit(480 * MiB));
        EXPECT_TRUE(RawRead(target) == text.expected);
    });
}

INSTANTIATE_TEST_SUITE_P(Roads, SaveFlowTest,
                         ::testing::Values(FlowCase{"InMemoryRenamed", false, false},
                                           FlowCase{"MappedRenamed", true, false},
                                           FlowCase{"InMemoryInPlace", false, true},
                                           FlowCase{"MappedInPlace", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a group's limit leaves before it must reclaim, which sizes a save's
// window where the group is full: the limit less the use, as the group
// itself says, the cache the child writes counted.
TEST(FreeOfLimitsTest, LimitLessUse) {
    support::MemoryGroup group(320 * MiB);
    if (!group.Made())
        GTEST_SKIP() << group.Why();
    TempFolder dir;
    RunInGroup(group, [&] {
        for (const std::size_t cached : {std::size_t(0), 64 * MiB}) {
            SCOPED_TRACE(cached);
            if (cached > 0)
                WriteFile(dir / "cached", std::string(cached, 'c'));
            const double free = static_cast<double>(os::FreeOfLimits());
            EXPECT_NEAR(free, static_cast<double>(320 * MiB - group.Used()), 4.0 * MiB);
        }
    });
}

// The room's count of a mapped text's pages in the cache is mincore's over
// the same mapping, however much of the file was read and by what way.
TEST(MappedPagesTest, CountedAsMincoreSeesThem) {
    TempFolder dir;
    const std::string name = dir / "text.txt";
    WriteFile(name, Numbered(32));
    RunInChild([&] {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        const auto mapping = os::Mapping::Map(fd, 32 * MiB);
        ASSERT_NE(mapping, nullptr);
        std::vector<char> buffer(4 * MiB);
        const struct {
            const char* what;
            std::function<void()> read;
        } steps[] = {
            {"nothing read", [] {}},
            {"4 MiB read",
             [&] { ASSERT_EQ(::pread(fd, buffer.data(), 4 * MiB, 8 * MiB), ssize_t(4 * MiB)); }},
            {"a page in every MiB touched through the mapping",
             [&] {
                 std::size_t sum = 0;
                 for (std::size_t at = 0; at < 32 * MiB; at += MiB)
                     sum += static_cast<unsigned char>(mapping->Data()[at]);
                 EXPECT_GT(sum, 0u);
             }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.read();
            // Past the time an answer is kept.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const std::uint64_t counted = os::MappedResident();
            EXPECT_EQ(counted, CachedPages(name, 32 * MiB) * 4096);
        }
        ::close(fd);
    });
}

} // namespace
} // namespace files_test

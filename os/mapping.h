// A file's bytes mapped read-only, so that a text of any size is opened
// without reading it into memory: its clean pages are the file cache's,
// which the kernel takes back when it wants them and reads again.
//
// A mapped file that shrinks under the program would end it with SIGBUS at
// the next read of a lost page. A guard catches that for every live mapping:
// zero pages are mapped over the lost part, the read goes on, and the loss
// is recorded for the program to say once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace os {

class Mapping {
public:
    // The first `size` bytes of the open regular file `fd`, read-only;
    // nothing (errno set) when the system refuses. The guard is set up first.
    static std::shared_ptr<Mapping> Map(int fd, std::size_t size);
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping();

    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    dev_t Device() const { return device_; }
    ino_t Inode() const { return inode_; }
    // The bytes are read in order now, anywhere later.
    void ReadInOrder() const;
    void ReadAnywhere() const;
    // From now on the same addresses read `fd`, which holds the same bytes
    // (a copy of the file, before the file is written over). False, with
    // errno, when the system refuses; the mapping is then as it was.
    bool MoveTo(int fd);

private:
    Mapping(const char* data, std::size_t size, dev_t device, ino_t inode, int fd);
    friend bool FileUnder(const char*, std::size_t, int&, off_t&);
    friend bool ZeroLostPages(const char*, std::size_t);
    friend std::uint64_t MappedResident();

    const char* data_;
    std::size_t size_;
    dev_t device_;
    ino_t inode_;
    int slot_ = -1;
    int fd_ = -1; // the file read, for copies the file system makes
};

// Where `n` bytes at `p` lie in a file that a live mapping shows whole
// (nothing of it lost): its descriptor and their offset. False when they
// are not a mapping's.
bool FileUnder(const char* p, std::size_t n, int& fd, off_t& offset);
// The kernel gives a write from pages of a mapping past its file's end no
// signal, only EFAULT: where `n` bytes at `p` reach such pages, the guard is
// made to map zeros over them, as a read would have. True when it did.
bool ZeroLostPages(const char* p, std::size_t n);

// Every live mapping of the file `device`/`inode` moved onto `fd` (see
// Mapping::MoveTo). False, with errno, when one could not be.
bool MoveMappingsOf(dev_t device, ino_t inode, int fd);
// Whether the text of a live mapping of that file is there.
bool IsMapped(dev_t device, ino_t inode);

// The bytes of live mappings the machine holds in memory now: file pages
// never written, which the kernel drops for room and reads again when they
// are wanted.
std::uint64_t MappedResident();

// A descriptor that becomes readable when a mapped file lost bytes, for an
// event loop to watch (the guard is set up first); -1 when it cannot be.
int LostBytesNotice();
// Whether bytes were lost since the last call; drains the notice.
bool TakeLostBytes();

} // namespace os

// Reads and writes that see the whole job through: the system may do less
// than asked or be interrupted by a signal, and every caller would otherwise
// write the same loop.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace os {

// Reads until `size` bytes are in or the file ends: the count read, or -1
// with errno set.
ssize_t ReadFully(int fd, char* data, std::size_t size);
// The same from `offset`, leaving the file position alone.
ssize_t ReadFullyAt(int fd, char* data, std::size_t size, off_t offset);

// Writes every piece in order, gathered (writev) so that a text in pieces
// needs no copy: 0, or the errno of the failure (ENOSPC when the system
// takes nothing more without saying why).
int WriteFully(int fd, std::span<const std::string_view> pieces);
int WriteFully(int fd, std::string_view bytes);
// `size` bytes of the file `from` at `offset` put at the file position of
// `to` by the file system itself (copy_file_range: no pass through memory,
// shared blocks where it can). The count copied; less, with errno, when it
// stopped: EXDEV, EINVAL, ENOSYS or EOPNOTSUPP when it cannot copy so here
// (the rest is then for writes), 0 when `from` ended first.
std::size_t CopyFromFile(int from, off_t offset, std::size_t size, int to);
// Whether an errno of CopyFromFile says only that writes must do the rest.
bool CopyNotHere(int error);

// One piece at `offset`, leaving the file position alone.
int WriteFullyAt(int fd, std::string_view bytes, off_t offset);

} // namespace os

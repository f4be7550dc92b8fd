// Files read and written with plain system calls, bypassing the code under
// test, for fixtures and checks.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace support {

// The file's bytes; nothing when there is no such file. Any other failure throws.
std::optional<std::string> RawRead(const std::string& name);
// Creates or empties `name`, writes `bytes` and gives it `mode`; throws on failure.
void RawWrite(const std::string& name, std::string_view bytes, mode_t mode = 0644);
// The names in `folder`, without "." and ".."; throws on failure.
std::set<std::string> Entries(const std::string& folder);

} // namespace support

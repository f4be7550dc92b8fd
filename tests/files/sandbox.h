// Real files for the file tests: the shared folder, raw file access and fake
// window, and a forked child in which a test may mount its own small tmpfs or
// give up its privileges without touching the other tests.
#pragma once

#include "tests/support/fake_window.h"
#include "tests/support/memory_group.h"
#include "tests/support/raw_file.h"
#include "tests/support/temp_folder.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace files_test {

using support::Entries;
using support::FakeWindow;
using support::RawRead;
using support::RawWrite;
using support::TempFolder;

// Checks of what a save left behind; these abort the test on failure.
mode_t ModeOf(const std::string& name); // permission bits, lstat

// Runs `body` in a forked child and reports its failures here. A hung body is
// killed after a while and counts as a failure. The body may call
// SkipChild (directly or through the helpers below) to skip the test.
void RunInChild(const std::function<void()>& body);

[[noreturn]] void SkipChild(const std::string& why);

// RunInChild with the child in `group` first; skipped where it cannot enter.
inline void RunInGroup(const support::MemoryGroup& group, const std::function<void()>& body) {
    RunInChild([&] {
        std::string why;
        if (!support::MemoryGroup::Enter(group.ProcsFile(), why))
            SkipChild(why);
        body();
    });
}

// Child only. A mount namespace of its own: plain unshare when root, a user
// namespace as well otherwise. Skips when the system allows neither.
void EnterPrivateMounts();
// Child only, after EnterPrivateMounts: a tmpfs of `bytes` over `folder`.
void MountTmpfs(const std::string& folder, std::size_t bytes);
void RemountReadOnly(const std::string& folder);
// Child only: from here on permission bits apply. Root becomes user nobody; a
// namespace's root drops its capabilities; an ordinary user stays as it is.
// Skips when the privileges cannot be given up, or when `folder` can then no
// longer be reached.
void BecomeUnprivileged(const std::string& folder);

} // namespace files_test

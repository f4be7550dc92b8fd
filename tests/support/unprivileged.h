// Permission bits stop root only as another user: for the length of a scope
// the process's effective user and group become nobody's when it is root.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace support {

class Unprivileged {
public:
    Unprivileged() {
        if (::geteuid() != 0)
            return;
        active_ = ::setegid(Nobody) == 0 && ::seteuid(Nobody) == 0;
    }
    ~Unprivileged() {
        // Going back to root cannot fail for a process that was root.
        if (active_ && ::seteuid(0) == 0 && ::setegid(0) != 0)
            active_ = false;
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // Permissions now apply: not root, or root that became nobody.
    bool Applies() const { return active_ || ::geteuid() != 0; }

private:
    static constexpr uid_t Nobody = 65534;
    bool active_ = false;
};

} // namespace support

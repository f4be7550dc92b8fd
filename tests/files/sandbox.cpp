/*
 * Runs a test body in a forked child and gives that body the means to mount filesystems of its own
 * or lose its privileges, changes that end with the child. A helper that the system refuses throws
 * ChildSkipped; RunInChild catches it in the child, sends the reason through a pipe and exits with
 * 77, which the parent turns into a skipped test. Mounting needs EnterPrivateMounts first, and
 * BecomeUnprivileged comes after any mounting, since it gives up the rights that mounting needs.
 */
#include "sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace files_test {

namespace {

// Not derived from std::exception, so a handler for that type does not mistake a skip for an
// error.
struct ChildSkipped {
    std::string why;
};

// Set in the child's copy of memory only, so the next child starts with false again. It tells a
// namespace's root from the real one, as both have effective user id 0.
bool inUserNamespace = false;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void WriteProcFile(const char* name, const std::string& text) {
    int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Kept before close, which may change errno.
    int e = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        SkipChild(std::string("cannot write ") + name + ": " + std::strerror(e));
}

// The capabilities that let a process ignore permission bits.
bool OverridesPermissions() {
    // Version 3 of this interface fills two 32-bit halves. The three capabilities have numbers 1
    // to 3, so they lie in the first half and the mask is 14. If the call fails, the answer is
    // true, which makes the caller skip.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return true;
    const unsigned mask =
        (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    return (data[0].effective & mask) != 0;
}

} // namespace

mode_t ModeOf(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        Fail("stat " + name);
    return st.st_mode & 07777;
}

void SkipChild(const std::string& why) {
    throw ChildSkipped{why};
}

void RunInChild(const std::function<void()>& body) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0) << std::strerror(errno);
    // Output still buffered at the fork would be printed by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(60);
        int status = 0;
        try {
            body();
            // A failed check in the body does not throw, so the child's own test result has to be
            // asked.
            status = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const ChildSkipped& skipped) {
            (void)!::write(pipeFds[1], skipped.why.data(), skipped.why.size());
            status = 77;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "uncaught exception: " << e.what();
            status = 1;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    ::close(pipeFds[1]);
    // Read until end of file, which comes only because the parent has closed its own write end. An
    // empty result is normal: only a skip writes here.
    std::string why;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        why.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the child was killed by signal " << WTERMSIG(status)
                      << (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
    } else if (WEXITSTATUS(status) == 77) {
        // This returns from RunInChild only; the calling test goes on with whatever follows the
        // call.
        GTEST_SKIP() << why;
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed; its messages are above";
    }
}

void EnterPrivateMounts() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            SkipChild(std::string("unshare(CLONE_NEWNS) refused: ") + std::strerror(errno));
    } else {
        // Read before unshare, because in the new namespace the ids have no mapping yet. User 1000
        // then gives the map "0 1000 1": root inside, 1000 outside.
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            SkipChild(std::string("not root and no user namespaces (unshare -rm): ") +
                      std::strerror(errno));
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied.
        WriteProcFile("/proc/self/setgroups", "deny");
        WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        inUserNamespace = true;
    }
    // Otherwise our mounts would reach the rest of the system through shared
    // propagation.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        SkipChild(std::string("cannot make the mounts private: ") + std::strerror(errno));
}

void MountTmpfs(const std::string& folder, std::size_t bytes) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        SkipChild(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
}

void RemountReadOnly(const std::string& folder) {
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) == 0)
        return;
    // If the filesystem itself cannot be remounted, MS_BIND makes just this mount point read-only.
    // The other flags are repeated because a remount replaces the old ones.
    if (::mount(nullptr, folder.c_str(), nullptr,
                MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
        SkipChild(std::string("cannot remount read-only: ") + std::strerror(errno));
}

void BecomeUnprivileged(const std::string& folder) {
    if (::geteuid() == 0 && !inUserNamespace) {
        const uid_t nobody = 65534;
        // Groups go first and the user id last: once the user id is given up, the process may no
        // longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            SkipChild(std::string("cannot become user nobody: ") + std::strerror(errno));
    } else if (::geteuid() == 0) {
        // The zeroed sets drop every capability. Changing to nobody would not work here, as the
        // namespace maps a single user id.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capset, &header, data) != 0)
            SkipChild(std::string("cannot drop capabilities: ") + std::strerror(errno));
    }
    if (OverridesPermissions())
        SkipChild("this process still ignores permission bits");
    if (::access(folder.c_str(), X_OK) != 0)
        SkipChild("an unprivileged user cannot reach " + folder +
                  "; set TMPDIR to a folder that everyone may enter");
}

} // namespace files_test

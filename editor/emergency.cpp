#include "editor/emergency.h"

#include "editor/savehelpers.h"
#include "os/fullio.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace editor {

namespace {

// Creates `stem`, or the first of "stem.1", "stem.2"... that does not exist.
// The fd, or -1 with errno when the folder refuses. O_EXCL: never through a
// link another user planted in a shared folder.
int CreateFresh(const std::string& stem, std::string& name) {
    for (int number = 0; number < 10000; ++number) {
        name = number == 0 ? stem : stem + "." + std::to_string(number);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteCopy(int fd, std::span<const std::string_view> text) {
    // A folder's default ACL could have given others access.
    bool ok = ::fchmod(fd, 0600) == 0;
    ok = ok && os::WriteFully(fd, text) == 0;
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// The copy's name lasts only once its folder is synced.
void SyncFolderOf(const std::string& name) {
    const int folder =
        ::open(saving::DirName(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    (void)::fsync(folder);
    ::close(folder);
}

std::string InFolder(const std::string& folder, const char* name) {
    return folder + (folder.ends_with('/') ? "" : "/") + name;
}

// An absolute folder from the environment, or nothing.
std::string FolderFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? value : "";
}

} // namespace

std::string WriteEmergencyCopy(std::span<const std::string_view> text, const std::string& fileName,
                               const std::string& home) {
    std::vector<std::string> stems;
    if (!fileName.empty())
        stems.push_back(fileName + ".save");
    if (!home.empty())
        stems.push_back(InFolder(home, "tavrinel.save"));
    // Folders that others may share: a name that says whose and what it is.
    const std::string shared = "tavrinel-unsaved-" + std::to_string(::getpid()) + ".save";
    if (const std::string runtime = FolderFromEnvironment("XDG_RUNTIME_DIR"); !runtime.empty())
        stems.push_back(InFolder(runtime, shared.c_str()));
    std::string temporary = FolderFromEnvironment("TMPDIR");
    stems.push_back(InFolder(temporary.empty() ? "/tmp" : temporary, shared.c_str()));
    for (const std::string& stem : stems) {
        std::string name;
        int fd = CreateFresh(stem, name);
        if (fd < 0)
            continue;
        if (WriteCopy(fd, text)) {
            SyncFolderOf(name);
            return name;
        }
        ::unlink(name.c_str());
    }
    return {};
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return {};
}

} // namespace editor

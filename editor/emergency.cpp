#include "editor/emergency.h"

#include "editor/ioerror.h"
#include "editor/pathwalk.h"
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

// Creates `stem`, or the first of "stem.1", "stem.2"... that does not exist,
// in the folder `stem` names, walked to as a save walks: never through a
// folder link another user planted in a shared folder, and O_EXCL never
// through a link as the name. The fd, or -1 when the folder refuses.
// `entry` is the name in the folder, `name` the whole one.
int CreateFresh(const std::string& stem, FileHandle& folder, std::string& entry,
                std::string& name) {
    try {
        FolderAndName at = WalkToName(stem, false);
        folder = std::move(at.folder);
        for (int number = 0; number < 10000; ++number) {
            const std::string suffix = number == 0 ? "" : "." + std::to_string(number);
            entry = at.name + suffix;
            name = stem + suffix;
            int fd = ::openat(folder.Fd(), entry.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
    } catch (const InOutError&) {
    }
    return -1;
}

bool WriteCopy(int fd, const textmodel::Pieces& text) {
    // A folder's default ACL could have given others access.
    bool ok = ::fchmod(fd, 0600) == 0;
    ok = ok && saving::WritePieces(fd, text) == 0;
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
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

std::string WriteEmergencyCopy(const textmodel::Pieces& text, const std::string& fileName,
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
        FileHandle folder;
        std::string entry, name;
        int fd = CreateFresh(stem, folder, entry, name);
        if (fd < 0)
            continue;
        if (WriteCopy(fd, text)) {
            // The copy's name lasts only once its folder is synced.
            (void)saving::SyncFolder(folder.Fd());
            return name;
        }
        ::unlinkat(folder.Fd(), entry.c_str(), 0);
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

// The desktop's Trash as freedesktop.org lays it out for every desktop to share.
#include "editor/trash.h"

#include "editor/filelayer.h"
#include "editor/pathwalk.h"
#include "editor/savehelpers.h"
#include "os/fullio.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace editor {

using namespace saving;

namespace {

// No Trash can take the file: the save goes on without one.
struct NoTrash {};

constexpr std::string_view InfoSuffix = ".trashinfo";

std::string Joined(const std::string& folder, std::string_view name) {
    return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

// The folders a Trash entry made, in the order made.
using Made = std::vector<std::string>;

void RemoveMade(const Made& made) {
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        ::rmdir(folder->c_str());
}

// A folder of the user's own, made 0700 when it is not there; a link, a file
// or another user's folder is no Trash of ours.
bool OwnFolder(const std::string& path, Made& made) {
    if (::mkdir(path.c_str(), 0700) == 0)
        made.push_back(path);
    else if (errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The folder and the ones above it that are missing, made 0700 as the
// desktop's base folders are.
bool MakeFolders(const std::string& path, Made& made) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (errno != ENOENT || path == "/")
        return false;
    if (!MakeFolders(DirName(path), made))
        return false;
    if (::mkdir(path.c_str(), 0700) == 0)
        made.push_back(path);
    else if (errno != EEXIST)
        return false;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file system the path lies on, or would once made: the device of the
// nearest folder above it that exists.
std::optional<dev_t> DeviceOf(std::string path) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            return st.st_dev;
        if (errno != ENOENT || path == "/")
            return std::nullopt;
        path = DirName(path);
    }
}

// The top folder of the file system that holds `folder` (a real path):
// the last folder on the way up still on `device`.
std::string TopOf(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::string parent = DirName(folder);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

// The volume's Trash under `top`: the administrator's shared .Trash (a real
// folder with the sticky bit) holding one per user, else .Trash-UID.
std::optional<std::string> VolumeTrash(const std::string& top, Made& made) {
    const std::string uid = std::to_string(::geteuid());
    const std::string shared = Joined(top, ".Trash");
    struct stat st {};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string own = shared + "/" + uid;
        if (OwnFolder(own, made))
            return own;
    }
    const std::string own = Joined(top, ".Trash-" + uid);
    if (OwnFolder(own, made))
        return own;
    return std::nullopt;
}

// The path as a URL path: bytes outside the unreserved ones as %XX, "/" kept.
std::string Escaped(std::string_view path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        }
    }
    return out;
}

std::string InfoText(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + Escaped(path) + "\nDeletionDate=" + date + "\n";
}

// The bytes of `from` into the empty file `to`.
void CopyInto(int from, int to, std::uint64_t size, WorkProgress* progress) {
    // Where the file system can share the blocks (btrfs, XFS), no byte moves.
    if (::ioctl(to, FICLONE, from) == 0)
        return;
    std::uint64_t done = 0;
    bool plain = false;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        ssize_t n;
        if (!plain) {
            n = ::copy_file_range(from, nullptr, to, nullptr, WorkSlice, 0);
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            n = os::ReadFullyAt(from, buffer.data(), buffer.size(), static_cast<off_t>(done));
            if (n < 0 ||
                (n > 0 && os::WriteFullyAt(to, {buffer.data(), static_cast<std::size_t>(n)},
                                           static_cast<off_t>(done)) != 0))
                throw NoTrash{};
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw NoTrash{};
        if (n == 0)
            return;
        done += static_cast<std::uint64_t>(n);
        ReportWork(progress, done, std::max(size, done));
    }
}

// An entry being made: taken out again unless it was finished.
class Claim {
public:
    Claim(int infoFolder, int filesFolder) : infoFolder_(infoFolder), filesFolder_(filesFolder) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { Drop(); }
    void Drop() {
        // The bytes first, as a Trash is emptied: bytes left alone would
        // take room that no Trash viewer shows.
        if (!bytes.empty())
            ::unlinkat(filesFolder_, bytes.c_str(), 0);
        if (!info.empty())
            ::unlinkat(infoFolder_, info.c_str(), 0);
        bytes.clear();
        info.clear();
    }
    void Finish() {
        bytes.clear();
        info.clear();
    }
    std::string info, bytes;

private:
    int infoFolder_, filesFolder_;
};

TrashEntry MakeEntry(const std::string& trash, const std::string& base, int source,
                     const struct stat& old, const std::string& path, Made& made,
                     WorkProgress* progress) {
    if (!OwnFolder(trash + "/files", made) || !OwnFolder(trash + "/info", made))
        throw NoTrash{};
    constexpr int Folder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileHandle files(::open((trash + "/files").c_str(), Folder));
    FileHandle info(::open((trash + "/info").c_str(), Folder));
    struct stat filesFolder {};
    if (!files.IsOpen() || !info.IsOpen() || ::fstat(files.Fd(), &filesFolder) != 0 ||
        filesFolder.st_dev != old.st_dev)
        throw NoTrash{};
    const std::string text = InfoText(path);
    // Room for ".trashinfo" and a number after the name.
    const std::string stem = ShortBase(base, InfoSuffix.size() + 1 + 10);
    for (unsigned number = 1; number < 10000; ++number) {
        const std::string entry = number == 1 ? stem : stem + "." + std::to_string(number);
        Claim claim(info.Fd(), files.Fd());
        // The info file claims the name, as every Trash does: made first and
        // made new, so two savers never share an entry.
        const std::string infoName = entry + std::string(InfoSuffix);
        FileHandle infoFile(::openat(info.Fd(), infoName.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile.IsOpen()) {
            if (errno == EEXIST)
                continue;
            throw NoTrash{};
        }
        claim.info = infoName;
        if (os::WriteFullyAt(infoFile.Fd(), text, 0) != 0 || ::fsync(infoFile.Fd()) != 0 ||
            infoFile.Close() != 0)
            throw NoTrash{};
        FileHandle copy(::openat(files.Fd(), entry.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.IsOpen()) {
            // Bytes left there without their info: the next name.
            if (errno == EEXIST)
                continue;
            throw NoTrash{};
        }
        claim.bytes = entry;
        CopyInto(source, copy.Fd(), static_cast<std::uint64_t>(old.st_size), progress);
        // The entry shows the file as it was, and lasts before the save
        // replaces it.
        const struct timespec times[2] = {old.st_atim, old.st_mtim};
        if (::fchmod(copy.Fd(), old.st_mode & 0777) != 0 || ::futimens(copy.Fd(), times) != 0 ||
            ::fsync(copy.Fd()) != 0 || copy.Close() != 0 || SyncFolder(files.Fd()) != 0 ||
            SyncFolder(info.Fd()) != 0)
            throw NoTrash{};
        claim.Finish();
        return {trash + "/info/" + infoName, trash + "/files/" + entry, made};
    }
    throw NoTrash{};
}

std::string AbsolutePath(const std::string& name) {
    if (name.starts_with('/'))
        return name;
    char* here = ::getcwd(nullptr, 0);
    if (!here)
        return {};
    std::string path = Joined(here, name);
    std::free(here);
    return path;
}

// The folder's path with every link on the way resolved.
std::string RealFolder(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real)
        return {};
    std::string path = real;
    std::free(real);
    return path;
}

} // namespace

std::string HomeTrash() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/Trash";
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable)
        home = variable;
    else if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir)
        home = user->pw_dir;
    if (!home.starts_with('/'))
        return {};
    return home + "/.local/share/Trash";
}

std::optional<TrashEntry> CopyToTrash(const std::string& name, WorkProgress* progress) {
    const std::string absolute = AbsolutePath(name);
    if (absolute.empty() || absolute.ends_with('/'))
        return std::nullopt;
    // A folder on the way that the kernel's rule for links would not reach
    // is no file of the user's to keep; the save refuses it too.
    try {
        (void)WalkToName(absolute, false);
    } catch (const InOutError&) {
        return std::nullopt;
    }
    const std::string folder = RealFolder(DirName(absolute));
    const std::string base = BaseName(absolute);
    if (folder.empty() || base.empty() || base == "." || base == "..")
        return std::nullopt;
    const std::string path = Joined(folder, base);
    FileHandle source(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat old {};
    if (!source.IsOpen() || ::fstat(source.Fd(), &old) != 0 || !S_ISREG(old.st_mode))
        return std::nullopt;

    Made made;
    try {
        // The home Trash takes what lies on its own file system, where its
        // Path is absolute; a volume's Trash what lies on the volume, with
        // the Path from the volume's top.
        const std::string home = HomeTrash();
        if (!home.empty() && DeviceOf(home) == old.st_dev) {
            if (!MakeFolders(home, made))
                throw NoTrash{};
            return MakeEntry(home, base, source.Fd(), old, path, made, progress);
        }
        const std::string top = TopOf(folder, old.st_dev);
        const std::optional<std::string> volume = VolumeTrash(top, made);
        if (!volume)
            throw NoTrash{};
        const std::string relative = path.substr(top == "/" ? 1 : top.size() + 1);
        return MakeEntry(*volume, base, source.Fd(), old, relative, made, progress);
    } catch (const NoTrash&) {
        RemoveMade(made);
        return std::nullopt;
    } catch (...) {
        RemoveMade(made);
        throw;
    }
}

void RemoveFromTrash(const TrashEntry& entry) {
    ::unlink(entry.bytes.c_str());
    ::unlink(entry.info.c_str());
    RemoveMade(entry.madeFolders);
}

} // namespace editor

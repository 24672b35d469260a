// Directories on POSIX systems: a descriptor of the directory and the *at calls, which never
// follow a link in the last place of a name.
#include "pack/base/os/os.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void OsFillStatus(const struct stat& entry, OsStatus* status);

const int OS_CURRENT_DIRECTORY = AT_FDCWD;
const size_t OS_NAME_MAX = PATH_MAX;
const char OS_PATH_SEPARATORS[] = "/";

void OsMakeDirectories(const std::string& path, std::error_code& error) {
    std::filesystem::create_directories(path, error);
}

int OsOpenDirectory(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void OsCloseDirectory(int directory) {
    close(directory);
}

bool OsStatusAt(int directory, const std::string& name, OsStatus* status) {
    struct stat entry;
    if (fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
    OsFillStatus(entry, status);
    return true;
}

int OsOpenAtNoFollow(int directory, const std::string& name) {
    return openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int OsCreateAtExclusive(int directory, const char* name) {
    return openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool OsRemoveAt(int directory, const char* name) {
    return unlinkat(directory, name, 0) == 0;
}

bool OsRenameAt(int directory, const char* from, const char* to, bool noReplace) {
    if (!noReplace) return renameat(directory, from, directory, to) == 0;
    if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: look, then rename.
    struct stat entry;
    if (fstatat(directory, to, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(directory, from, directory, to) == 0;
}

unsigned OsNewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool OsSetMode(int descriptor, unsigned mode) {
    return fchmod(descriptor, static_cast<mode_t>(mode)) == 0;
}

bool OsSetModifiedTime(int descriptor, std::time_t moment) {
    const struct timespec times[2] = {{moment, 0}, {moment, 0}};
    return futimens(descriptor, times) == 0;
}

// The packer's file calls on POSIX systems: the calls themselves, EINTR left to the callers.
#include "pack/base/os/os.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OsKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return OsKind::Regular;
    if (S_ISDIR(mode)) return OsKind::Directory;
    if (S_ISLNK(mode)) return OsKind::Link;
    if (S_ISCHR(mode)) return OsKind::CharacterDevice;
    if (S_ISBLK(mode)) return OsKind::BlockDevice;
    if (S_ISFIFO(mode)) return OsKind::Fifo;
    if (S_ISSOCK(mode)) return OsKind::Socket;
    return OsKind::Other;
}

} // namespace

// Shared with directories.cpp.
void OsFillStatus(const struct stat& entry, OsStatus* status) {
    *status = {KindOf(entry.st_mode), static_cast<uint64_t>(entry.st_size),
               static_cast<uint64_t>(entry.st_dev), static_cast<uint64_t>(entry.st_ino),
               entry.st_mtime};
}

int OsOpenRead(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

ssize_t OsRead(int descriptor, void* buffer, size_t size) {
    return read(descriptor, buffer, size);
}

ssize_t OsWrite(int descriptor, const void* buffer, size_t size) {
    return write(descriptor, buffer, size);
}

ssize_t OsReadAt(int descriptor, void* buffer, size_t size, uint64_t at) {
    return pread(descriptor, buffer, size, static_cast<off_t>(at));
}

ssize_t OsWriteAt(int descriptor, const void* buffer, size_t size, uint64_t at) {
    return pwrite(descriptor, buffer, size, static_cast<off_t>(at));
}

bool OsCutAt(int descriptor, uint64_t size) {
    return lseek(descriptor, static_cast<off_t>(size), SEEK_SET) >= 0 &&
           ftruncate(descriptor, static_cast<off_t>(size)) == 0;
}

int OsClose(int descriptor) {
    return close(descriptor);
}

bool OsStatusOf(const std::string& path, bool followLink, OsStatus* status) {
    struct stat entry;
    if ((followLink ? stat(path.c_str(), &entry) : lstat(path.c_str(), &entry)) != 0) return false;
    OsFillStatus(entry, status);
    return true;
}

bool OsStatusOfOpen(int descriptor, OsStatus* status) {
    struct stat entry;
    if (fstat(descriptor, &entry) != 0) return false;
    OsFillStatus(entry, status);
    return true;
}

bool OsRealPath(const std::string& path, std::string* resolved) {
    char text[PATH_MAX];
    if (realpath(path.c_str(), text) == nullptr) return false;
    *resolved = text;
    return true;
}

// posix (Linux) file calls behind platform.h, with the results the Win32 calls give: exact
// counts, 32-bit positions, free space from statvfs, strerror texts.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

FileHandle PlatformOpenFile(const char* path, FileAccess access, bool create, bool* created) {
    int flags = O_CLOEXEC;
    if (access == ACCESS_READWRITE)
        flags |= O_RDWR;
    else if (access == ACCESS_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (created) *created = false;
    int fd = -1;
    // Asked whether the call made the file: try to make it first, and open it as it is when it
    // was there.
    if (create && created) {
        fd = open(path, flags | O_CREAT | O_EXCL, 0644);
        *created = fd >= 0;
        if (fd < 0 && errno != EEXIST) return NO_FILE;
    }
    if (fd < 0) fd = open(path, create ? flags | O_CREAT : flags, 0644);
    return fd < 0 ? NO_FILE : static_cast<FileHandle>(fd);
}

bool PlatformReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
    // ReadFile's rule: keep reading until the count is met, the end is reached or it fails.
    uint32_t total = 0;
    bool ok = true;
    while (total < count) {
        ssize_t got =
            read(static_cast<int>(file), static_cast<char*>(buffer) + total, count - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    *done = total;
    return ok;
}

bool PlatformWriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
    uint32_t total = 0;
    while (total < count) {
        ssize_t put =
            write(static_cast<int>(file), static_cast<const char*>(buffer) + total, count - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            *done = total;
            return false;
        }
        total += static_cast<uint32_t>(put);
    }
    *done = total;
    return true;
}

uint32_t PlatformSeekFile(FileHandle file, uint32_t distance, uint32_t origin) {
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t position = lseek(static_cast<int>(file), static_cast<off_t>(distance), whence);
    // Positions are 32-bit: one that does not fit is a failure, as SetFilePointer gives it.
    if (position < 0 || position >= static_cast<off_t>(0xFFFFFFFF)) {
        if (position >= 0) errno = EOVERFLOW;
        return 0xFFFFFFFF;
    }
    return static_cast<uint32_t>(position);
}

bool PlatformFlushFile(FileHandle file) {
    return fsync(static_cast<int>(file)) == 0;
}

bool PlatformTruncateFile(FileHandle file) {
    off_t position = lseek(static_cast<int>(file), 0, SEEK_CUR);
    return position >= 0 && ftruncate(static_cast<int>(file), position) == 0;
}

bool PlatformCloseFile(FileHandle file) {
    if (file < 0) {
        errno = EBADF;
        return false;
    }
    return close(static_cast<int>(file)) == 0;
}

bool PlatformFileExists(const char* path) {
    return access(path, F_OK) == 0;
}

bool PlatformRemoveFile(const char* path) {
    return remove(path) == 0;
}

static DiskGeometryHook diskGeometryHook = nullptr;

void PlatformSetDiskGeometryHook(DiskGeometryHook hook) {
    diskGeometryHook = hook;
}

bool PlatformDiskGeometry(const char* root, DiskGeometry* geometry) {
    if (diskGeometryHook) return diskGeometryHook(root, geometry);
    // There are no drives here: every root means the file system of the current directory,
    // described as one-byte sectors in clusters of the fragment size.
    struct statvfs info;
    if (statvfs(".", &info) != 0) return false;
    auto clamp32 = [](unsigned long long v) {
        return static_cast<uint32_t>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
    };
    geometry->sectorsPerCluster = clamp32(info.f_frsize);
    geometry->bytesPerSector = 1;
    geometry->freeClusters = clamp32(info.f_bavail);
    geometry->totalClusters = clamp32(info.f_blocks);
    return true;
}

uint32_t PlatformLastErrorText(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    int code = errno;
    if (code == 0) {
        buffer[0] = 0;
        return 0;
    }
    const char* text = strerror(code);
    size_t length = strlen(text);
    if (length > size - 1) length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = 0;
    return static_cast<uint32_t>(length);
}

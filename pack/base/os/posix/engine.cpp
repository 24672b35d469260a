// The loader's platform handles of the packer's descriptors: on POSIX a new open of
// /dev/fd/N, which is a new open file with a position of its own.
#include "pack/base/os/os.h"

#include <fcntl.h>
#include <unistd.h>

FileHandle OsPlatformHandle(int descriptor) {
    const std::string same = "/dev/fd/" + std::to_string(descriptor);
    return PlatformOpenFile(same.c_str(), ACCESS_READ, false);
}

FileHandle OsPlatformPipe(int* readEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return NO_FILE;
    const std::string writeEnd = "/dev/fd/" + std::to_string(ends[1]);
    const FileHandle sink = PlatformOpenFile(writeEnd.c_str(), ACCESS_WRITE, false);
    close(ends[1]);
    if (sink == NO_FILE) {
        close(ends[0]);
        return NO_FILE;
    }
    *readEnd = ends[0];
    return sink;
}

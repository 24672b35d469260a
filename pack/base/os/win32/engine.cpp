// The loader's platform handles of the packer's descriptors on Win32: ReOpenFile gives a new
// open file with a position of its own, and CreatePipe a pipe whose ends are handles already.
#include "pack/base/os/os.h"
#include "pack/base/os/win32/wide.h"

#include <cerrno>

FileHandle OsPlatformHandle(int descriptor) {
    const HANDLE file = ReOpenFile(HandleOf(descriptor), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return NO_FILE;
    }
    return reinterpret_cast<FileHandle>(file);
}

FileHandle OsPlatformPipe(int* readEnd) {
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (!CreatePipe(&reading, &writing, nullptr, 65536)) {
        SetErrnoFromLastError();
        return NO_FILE;
    }
    *readEnd = DescriptorOf(reading);
    if (*readEnd < 0) {
        CloseHandle(writing);
        return NO_FILE;
    }
    return reinterpret_cast<FileHandle>(writing);
}

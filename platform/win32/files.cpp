// Win32 file calls behind platform.h.
#include "platform/platform.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

static HANDLE AsHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileHandle PlatformOpenFile(const char* path, FileAccess access, bool create, bool* created) {
    DWORD rights = access == ACCESS_READWRITE ? GENERIC_READ | GENERIC_WRITE
                   : access == ACCESS_WRITE   ? GENERIC_WRITE
                                              : GENERIC_READ;
    SECURITY_ATTRIBUTES security = {sizeof(security), nullptr, FALSE};
    HANDLE file =
        CreateFileA(path, rights, FILE_SHARE_READ, &security, create ? OPEN_ALWAYS : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // OPEN_ALWAYS leaves ERROR_ALREADY_EXISTS when the file was there, and 0 when it made it.
    if (created)
        *created = file != INVALID_HANDLE_VALUE && create && GetLastError() == ERROR_SUCCESS;
    return file == INVALID_HANDLE_VALUE ? NO_FILE : reinterpret_cast<FileHandle>(file);
}

bool PlatformReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
    DWORD read = 0;
    BOOL ok = ReadFile(AsHandle(file), buffer, count, &read, nullptr);
    *done = read;
    return ok != FALSE;
}

bool PlatformWriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
    DWORD written = 0;
    BOOL ok = WriteFile(AsHandle(file), buffer, count, &written, nullptr);
    *done = written;
    return ok != FALSE;
}

uint32_t PlatformSeekFile(FileHandle file, uint32_t distance, uint32_t origin) {
    DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    // A zero high part makes the distance an unsigned 32-bit value: no move backwards.
    LONG high = 0;
    DWORD position = SetFilePointer(AsHandle(file), static_cast<LONG>(distance), &high, method);
    if (position == INVALID_SET_FILE_POINTER) return 0xFFFFFFFF;
    if (high != 0) {
        // Past 4 GiB: the position cannot be told in 32 bits.
        SetLastError(ERROR_NEGATIVE_SEEK);
        return 0xFFFFFFFF;
    }
    return position;
}

bool PlatformFlushFile(FileHandle file) {
    return FlushFileBuffers(AsHandle(file)) != FALSE;
}

bool PlatformTruncateFile(FileHandle file) {
    return SetEndOfFile(AsHandle(file)) != FALSE;
}

bool PlatformCloseFile(FileHandle file) {
    return CloseHandle(AsHandle(file)) != FALSE;
}

bool PlatformFileExists(const char* path) {
    return _access(path, 0) == 0;
}

bool PlatformRemoveFile(const char* path) {
    return remove(path) == 0;
}

void PlatformSetDiskGeometryHook(DiskGeometryHook) {}

bool PlatformDiskGeometry(const char* root, DiskGeometry* geometry) {
    // The call is documented for a disk's root only, a share's with its trailing backslash
    // (\\server\share\). Wine also answers for directories below the root; Windows need not.
    DWORD sectors, bytes, freeClusters, totalClusters;
    if (!GetDiskFreeSpaceA(root, &sectors, &bytes, &freeClusters, &totalClusters)) return false;
    *geometry = {sectors, bytes, freeClusters, totalClusters};
    return true;
}

uint32_t PlatformLastErrorText(char* buffer, uint32_t size) {
    // FormatMessageA counts the characters without the terminator, 0 when there is no text.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, GetLastError(), 0, buffer, size, nullptr);
    if (length == 0 && size) buffer[0] = 0;
    return length;
}

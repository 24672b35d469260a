// Scratch files on Win32: new names in GetTempPathW's folder; the anonymous one is deleted by
// the system when its handle closes.
#include "pack/base/os/os.h"
#include "pack/base/os/win32/wide.h"

#include <cerrno>
#include <random>

namespace {

HANDLE NewScratchFile(DWORD flags, std::wstring* path) {
    wchar_t folder[MAX_PATH + 1];
    // The length without the terminator; the folder ends with a backslash.
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        SetErrnoFromLastError();
        return INVALID_HANDLE_VALUE;
    }
    thread_local std::mt19937 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[32];
        swprintf(name, 32, L"ostrel-pack.%08X.tmp", static_cast<unsigned>(generator()));
        *path = std::wstring(folder, length) + name;
        const HANDLE file =
            CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | flags, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            if (file == INVALID_HANDLE_VALUE) SetErrnoFromLastError();
            return file;
        }
    }
    errno = EEXIST;
    return INVALID_HANDLE_VALUE;
}

} // namespace

int OsAnonymousFile() {
    std::wstring path;
    const HANDLE file = NewScratchFile(FILE_FLAG_DELETE_ON_CLOSE, &path);
    return file == INVALID_HANDLE_VALUE ? -1 : DescriptorOf(file);
}

int OsTemporaryFile(std::string* path) {
    std::wstring wide;
    const HANDLE file = NewScratchFile(0, &wide);
    if (file == INVALID_HANDLE_VALUE) return -1;
    *path = Utf8Text(wide);
    return DescriptorOf(file);
}

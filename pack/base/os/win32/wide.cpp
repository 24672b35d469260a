// Conversions that every Win32 file of the seam uses: texts, paths, errors, descriptors, times.
#include "pack/base/os/win32/wide.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <io.h>

std::wstring WideText(const std::string& text) {
    if (text.empty()) return L"";
    // The count given includes no terminator, so neither does the length returned.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string Utf8Text(const wchar_t* text, size_t length) {
    if (length == 0) return "";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

std::string Utf8Text(const std::wstring& text) {
    return Utf8Text(text.data(), text.size());
}

bool IsDevicePath(const std::wstring& path) {
    return path.rfind(L"\\\\.\\", 0) == 0;
}

std::wstring SystemPath(const std::string& path) {
    std::wstring wide = WideText(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    // GetFullPathNameW gives the length with the terminator when the buffer is too small, and
    // without it when it fits. A drive-relative C:name is taken from that drive's current
    // directory, as the command prompt takes it.
    std::wstring full(MAX_PATH, L'\0');
    DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return wide;
    full.resize(length);
    if (IsDevicePath(full) || full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring UsualPath(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

void SetErrnoFromLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        errno = EACCES;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    case ERROR_DIRECTORY:
        errno = ENOTDIR;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        errno = EMFILE;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        errno = ENOMEM;
        break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        errno = EPIPE;
        break;
    default:
        errno = EIO;
        break;
    }
}

HANDLE HandleOf(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

int DescriptorOf(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return descriptor;
}

namespace {
// 100-nanosecond steps from 1601 to 1970.
constexpr int64_t UNIX_EPOCH_IN_FILETIME = 116444736000000000LL;
constexpr int64_t STEPS_A_SECOND = 10000000;
} // namespace

std::time_t UnixTime(const FILETIME& time) {
    const int64_t steps =
        static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    return static_cast<std::time_t>((steps - UNIX_EPOCH_IN_FILETIME) / STEPS_A_SECOND);
}

FILETIME FileTimeOf(std::time_t moment) {
    const uint64_t steps = static_cast<uint64_t>(static_cast<int64_t>(moment) * STEPS_A_SECOND +
                                                 UNIX_EPOCH_IN_FILETIME);
    return {static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

bool FinalPathOf(HANDLE file, std::wstring* path) {
    // Room for the longest path at once: Wine does not say how much a longer one needs.
    std::wstring final(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // The length without the terminator when the path fits.
    if (length == 0 || length >= final.size()) {
        SetErrnoFromLastError();
        return false;
    }
    final.resize(length);
    *path = final;
    return true;
}

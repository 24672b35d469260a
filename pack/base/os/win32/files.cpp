// The packer's file calls on Win32: CreateFileW on the long form of each path, descriptors of
// the C runtime over the handles, and a file's identity by volume serial and file index.
#include "pack/base/os/os.h"
#include "pack/base/os/win32/wide.h"

#include <cerrno>
#include <climits>
#include <io.h>

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take a DWORD count.
DWORD Count(size_t size) {
    return static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
}

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// pread and pwrite leave the file position alone; ReadFile with an offset moves it.
class PositionKept {
  public:
    explicit PositionKept(HANDLE file) : file(file) {
        kept = SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) != FALSE;
    }
    ~PositionKept() {
        if (kept) SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    }

  private:
    HANDLE file;
    LARGE_INTEGER position{};
    bool kept;
};

} // namespace

bool StatusOfHandle(HANDLE file, bool entryItself, OsStatus* status) {
    const DWORD type = GetFileType(file);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        *status = {type == FILE_TYPE_CHAR ? OsKind::CharacterDevice : OsKind::Fifo, 0, 0, 0, 0};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) {
        SetErrnoFromLastError();
        return false;
    }
    const DWORD attributes = information.dwFileAttributes;
    // A symbolic link and a junction are both reparse points: neither is written through.
    OsKind kind = OsKind::Regular;
    if (entryItself && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        kind = OsKind::Link;
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        kind = OsKind::Directory;
    *status = {kind,
               static_cast<uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow,
               information.dwVolumeSerialNumber,
               static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
               UnixTime(information.ftLastWriteTime)};
    return true;
}

bool StatusOfSystemPath(const std::wstring& path, bool followLink, OsStatus* status) {
    if (IsDevicePath(path)) {
        *status = {OsKind::CharacterDevice, 0, 0, 0, 0};
        return true;
    }
    const HANDLE file = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    const bool known = StatusOfHandle(file, !followLink, status);
    const int saved = errno;
    CloseHandle(file);
    errno = saved;
    return known;
}

int OsOpenRead(const std::string& path) {
    const HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    return DescriptorOf(file);
}

ssize_t OsRead(int descriptor, void* buffer, size_t size) {
    DWORD got = 0;
    if (ReadFile(HandleOf(descriptor), buffer, Count(size), &got, nullptr)) return got;
    // The write end of a pipe closed: its end, as read gives it.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    SetErrnoFromLastError();
    return -1;
}

ssize_t OsWrite(int descriptor, const void* buffer, size_t size) {
    DWORD put = 0;
    if (WriteFile(HandleOf(descriptor), buffer, Count(size), &put, nullptr)) return put;
    SetErrnoFromLastError();
    return -1;
}

ssize_t OsReadAt(int descriptor, void* buffer, size_t size, uint64_t at) {
    const HANDLE file = HandleOf(descriptor);
    const PositionKept kept(file);
    OVERLAPPED where = At(at);
    DWORD got = 0;
    if (ReadFile(file, buffer, Count(size), &got, &where)) return got;
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    SetErrnoFromLastError();
    return -1;
}

ssize_t OsWriteAt(int descriptor, const void* buffer, size_t size, uint64_t at) {
    const HANDLE file = HandleOf(descriptor);
    const PositionKept kept(file);
    OVERLAPPED where = At(at);
    DWORD put = 0;
    if (WriteFile(file, buffer, Count(size), &put, &where)) return put;
    SetErrnoFromLastError();
    return -1;
}

bool OsCutAt(int descriptor, uint64_t size) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(size);
    const HANDLE file = HandleOf(descriptor);
    if (SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && SetEndOfFile(file)) return true;
    SetErrnoFromLastError();
    return false;
}

int OsClose(int descriptor) {
    return _close(descriptor);
}

bool OsStatusOf(const std::string& path, bool followLink, OsStatus* status) {
    return StatusOfSystemPath(SystemPath(path), followLink, status);
}

bool OsStatusOfOpen(int descriptor, OsStatus* status) {
    return StatusOfHandle(HandleOf(descriptor), false, status);
}

bool OsRealPath(const std::string& path, std::string* resolved) {
    const HANDLE file = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    std::wstring final;
    const bool found = FinalPathOf(file, &final);
    const int saved = errno;
    CloseHandle(file);
    errno = saved;
    if (!found) return false;
    *resolved = Utf8Text(UsualPath(final));
    return true;
}

// Directories on Win32. A directory's descriptor is its absolute path, kept while a handle of
// it is open without sharing deletion, so that neither it nor a folder above it can be renamed
// or replaced meanwhile; names are joined to that path. CREATE_NEW never opens an entry that is
// there, and FILE_FLAG_OPEN_REPARSE_POINT looks at a link or junction, not at what it names.
#include "pack/base/os/os.h"
#include "pack/base/os/win32/wide.h"

#include <cerrno>
#include <mutex>
#include <vector>

const int OS_CURRENT_DIRECTORY = -100;
// A long path's limit in UTF-16 units, each at most three bytes of UTF-8.
const size_t OS_NAME_MAX = 32768 * 3;
// C:name is name in drive C's current folder.
const char OS_PATH_SEPARATORS[] = "/\\:";

namespace {

struct OpenDirectory {
    HANDLE handle;
    std::wstring path; // \\?\ form
};

std::mutex directoriesChanging;
std::vector<OpenDirectory> directories; // a descriptor is an index; a closed one has no handle

// The system form of name in directory; OS_CURRENT_DIRECTORY takes a path of its own.
std::wstring EntryPath(int directory, const char* name) {
    if (directory == OS_CURRENT_DIRECTORY) return SystemPath(name);
    std::lock_guard<std::mutex> lock(directoriesChanging);
    return directories[static_cast<size_t>(directory)].path + L"\\" + WideText(name);
}

} // namespace

void OsMakeDirectories(const std::string& path, std::error_code& error) {
    error.clear();
    const std::wstring full = SystemPath(path);
    // The folders from the first below the root: \\?\C:\ or \\?\UNC\server\share\.
    size_t at = full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? full.find(L'\\', full.find(L'\\', 8) + 1)
                                                    : full.find(L'\\', 4);
    while (at != std::wstring::npos && at < full.size()) {
        const size_t next = full.find(L'\\', at + 1);
        const std::wstring folder = full.substr(0, next);
        if (next != at + 1 && !CreateDirectoryW(folder.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            SetErrnoFromLastError();
            error = std::error_code(errno, std::generic_category());
            return;
        }
        at = next;
    }
    OsStatus status;
    if (!StatusOfSystemPath(full, true, &status) || status.kind != OsKind::Directory)
        error = std::make_error_code(std::errc::not_a_directory);
}

int OsOpenDirectory(const std::string& path) {
    const std::wstring full = SystemPath(path);
    // Listing rights and no shared deletion: the folder stays where it is while it is open.
    const HANDLE handle = CreateFileW(full.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    OsStatus status;
    if (!StatusOfHandle(handle, false, &status) || status.kind != OsKind::Directory) {
        if (status.kind != OsKind::Directory) errno = ENOTDIR;
        const int saved = errno;
        CloseHandle(handle);
        errno = saved;
        return -1;
    }
    std::lock_guard<std::mutex> lock(directoriesChanging);
    directories.push_back({handle, full});
    return static_cast<int>(directories.size() - 1);
}

void OsCloseDirectory(int directory) {
    if (directory < 0) return;
    std::lock_guard<std::mutex> lock(directoriesChanging);
    CloseHandle(directories[static_cast<size_t>(directory)].handle);
    directories[static_cast<size_t>(directory)].handle = nullptr;
}

bool OsStatusAt(int directory, const std::string& name, OsStatus* status) {
    return StatusOfSystemPath(EntryPath(directory, name.c_str()), false, status);
}

int OsOpenAtNoFollow(int directory, const std::string& name) {
    const HANDLE file = CreateFileW(EntryPath(directory, name.c_str()).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    return DescriptorOf(file);
}

int OsCreateAtExclusive(int directory, const char* name) {
    // Deletion shared, so that the interruption's cleanup can remove the file while it is open.
    const HANDLE file =
        CreateFileW(EntryPath(directory, name).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    return DescriptorOf(file);
}

bool OsRemoveAt(int directory, const char* name) {
    if (DeleteFileW(EntryPath(directory, name).c_str())) return true;
    SetErrnoFromLastError();
    return false;
}

bool OsRenameAt(int directory, const char* from, const char* to, bool noReplace) {
    // Without MOVEFILE_REPLACE_EXISTING an entry under the new name is kept, whatever it is;
    // with it a link or junction is itself replaced, never what it names.
    if (MoveFileExW(EntryPath(directory, from).c_str(), EntryPath(directory, to).c_str(),
                    noReplace ? 0 : MOVEFILE_REPLACE_EXISTING))
        return true;
    SetErrnoFromLastError();
    return false;
}

unsigned OsNewFileMode() {
    return 0666;
}

// Windows files have no permission bits of this kind: a new file gets its folder's rights.
bool OsSetMode(int, unsigned) {
    return true;
}

bool OsSetModifiedTime(int descriptor, std::time_t moment) {
    const FILETIME time = FileTimeOf(moment);
    if (SetFileTime(HandleOf(descriptor), nullptr, nullptr, &time)) return true;
    SetErrnoFromLastError();
    return false;
}

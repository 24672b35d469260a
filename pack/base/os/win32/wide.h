// What the Win32 side of the packer's seam shares: UTF-8 and UTF-16, the form of a path that
// the wide calls take (long, with \ only), Win32 errors as errno values, handles as descriptors.
#pragma once

#include "pack/base/os/os.h"

#include <string>
#include <windows.h>

std::wstring WideText(const std::string& text);
std::string Utf8Text(const wchar_t* text, size_t length);
std::string Utf8Text(const std::wstring& text);
// The absolute form of a path for the wide calls: \\?\C:\... or \\?\UNC\server\share\... so
// that no length limit applies, or \\.\NAME for a device name such as CON, NUL or COM1.
std::wstring SystemPath(const std::string& path);
// The path of a system form without its \\?\ prefix, as users write it.
std::wstring UsualPath(const std::wstring& path);
bool IsDevicePath(const std::wstring& path);

// errno for GetLastError(), so that SystemErrorText says what strerror says on Linux.
void SetErrnoFromLastError();

HANDLE HandleOf(int descriptor);
// A descriptor that owns handle, closed by OsClose; -1 with errno set (and the handle closed)
// when there is none.
int DescriptorOf(HANDLE handle);
// The time of a FILETIME in seconds since 1970, and back.
std::time_t UnixTime(const FILETIME& time);
FILETIME FileTimeOf(std::time_t moment);

// The path of an open file, every link resolved, in its \\?\ form; false with errno set.
bool FinalPathOf(HANDLE file, std::wstring* path);
// What an open handle is; entryItself: a reparse point is a Link, not what it names.
bool StatusOfHandle(HANDLE file, bool entryItself, OsStatus* status);
// The status of a path in its system form.
bool StatusOfSystemPath(const std::wstring& path, bool followLink, OsStatus* status);

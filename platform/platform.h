// The thin layer under everything: the only operating-system calls the portable code may make.
// Implemented twice under the same file names: platform/win32/ (the real Win32 calls) and
// platform/posix/ (Linux equivalents with the same results). The build picks the folder.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The platform's handle of an open file. -1 stands for none. Win32 handles and posix
// descriptors both fit, and both are positive when valid.
typedef intptr_t FileHandle;
constexpr FileHandle NO_FILE = -1;

// ---- files (platform/*/files.cpp) ----

enum FileAccess : uint32_t { ACCESS_READ = 1, ACCESS_WRITE = 2, ACCESS_READWRITE = 3 };

// Opens path with the given access. create: open it, or create it when missing (an existing file
// keeps its contents); otherwise the file must exist. Handles are never inheritable. created,
// when asked for: whether this call made the file, so that it holds nothing yet.
FileHandle PlatformOpenFile(const char* path, FileAccess access, bool create,
                            bool* created = nullptr);
// The whole of the read is reported through *done, also when the call fails part-way.
bool PlatformReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* done);
bool PlatformWriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* done);
// origin: 0 start, 1 current, 2 end. distance is unsigned: no move backwards. Gives the new
// position, or 0xFFFFFFFF on failure.
uint32_t PlatformSeekFile(FileHandle file, uint32_t distance, uint32_t origin);
bool PlatformFlushFile(FileHandle file);
// Cuts the file at its current position.
bool PlatformTruncateFile(FileHandle file);
bool PlatformCloseFile(FileHandle file);
bool PlatformFileExists(const char* path); // _access(path, 0) == 0
bool PlatformRemoveFile(const char* path); // remove(path) == 0

struct DiskGeometry {
    uint32_t sectorsPerCluster;
    uint32_t bytesPerSector;
    uint32_t freeClusters;
    uint32_t totalClusters;
};
// root is a disk's root directory, such as C:\ or \\server\share\ (a share's with its backslash).
// GetDiskFreeSpaceA of it on Win32; statvfs of the current directory on posix, whatever the root.
bool PlatformDiskGeometry(const char* root, DiskGeometry* geometry);
// Tests replace the answer of PlatformDiskGeometry (posix only; null restores the real call).
typedef bool (*DiskGeometryHook)(const char* root, DiskGeometry* geometry);
void PlatformSetDiskGeometryHook(DiskGeometryHook hook);

// The system's text for the calling thread's last error (FormatMessageA or strerror), cut to
// size - 1 characters. Gives its length, 0 when there is none.
uint32_t PlatformLastErrorText(char* buffer, uint32_t size);

// ---- system (platform/*/system.cpp) ----

// wvsprintfA's rules: %s %c %d %u %lu (l means 32 bits), %% and the flags/width that wsprintf
// knows. At most min(size - 1, 1024) characters are written, always terminated.
uint32_t PlatformFormatV(char* buffer, uint32_t size, const char* format, va_list args);
uint32_t PlatformFormat(char* buffer, uint32_t size, const char* format, ...);

const char* PlatformGetEnv(const char* name);
// GetModuleFileNameA of the running program. Gives the length, 0 on failure.
uint32_t PlatformModulePath(char* buffer, uint32_t size);
// CreateProcessA(application, commandLine, ...) shown maximised, not waited for.
bool PlatformStartProcess(const char* application, char* commandLine);
[[noreturn]] void PlatformExit(int status);

// ---- ui (platform/*/ui.cpp) ----

// The hidden main window that owns every box and the splash. It is made when first asked for
// (PlatformMainWindow, a box), not here: the first contact with the display costs a run that
// shows neither box nor splash tens of milliseconds under Wine.
void PlatformCreateMainWindow(void* instance);
void PlatformDestroyMainWindow();
void* PlatformMainWindow(); // null before PlatformCreateMainWindow and after the destroy
// Size of the display in pixels.
void PlatformScreenSize(int32_t* width, int32_t* height);
void PlatformSuppressCriticalErrorBoxes();

constexpr uint32_t BOX_ICON_ERROR = 0x10;
constexpr uint32_t BOX_ICON_EXCLAMATION = 0x30;
constexpr uint32_t BOX_SYSTEM_MODAL = 0x1000;
// A modal box owned by the main window. On posix the caption and text go to standard error.
void PlatformMessageBox(const char* text, const char* caption, uint32_t style);

// Native tools replace the end of a fatal report (the box and the exit) with a handler of their
// own, which must not return. Null restores the box and exit.
typedef void (*FatalHandler)(const char* caption, const char* text, int status);
void PlatformSetFatalHandler(FatalHandler handler);
// The box, then exit(status) - or the handler when one is set.
[[noreturn]] void PlatformFatalBox(const char* text, const char* caption, uint32_t style,
                                   bool destroyMainWindow);

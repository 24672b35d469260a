// File operations with one failure convention: given a failure text, an operation reports its
// failure and ends the run; given none, it returns 1 and the caller decides. Success is 0.
#pragma once

#include "platform/platform.h"

#include <cstdint>

typedef const char* FailureText;

// Open flags, with the values of the C runtime's.
constexpr uint32_t FH_WRITE = 0x1;
constexpr uint32_t FH_READWRITE = 0x2;
constexpr uint32_t FH_APPEND = 0x8;
constexpr uint32_t FH_NOINHERIT = 0x80;
constexpr uint32_t FH_CREATE = 0x100;
constexpr uint32_t FH_TRUNCATE = 0x200;
constexpr uint32_t FH_TEXT = 0x4000;
constexpr uint32_t FH_BINARY = 0x8000;

constexpr uint32_t SEEK_FROM_START = 0;
constexpr uint32_t SEEK_FROM_CURRENT = 1;
constexpr uint32_t SEEK_FROM_END = 2;

constexpr uint32_t COPY_TO_END = 0xFFFFFFFF;
constexpr uint32_t COPY_CHUNK_MIN = 512;
constexpr uint32_t COPY_CHUNK_PREFERRED = 30000;
constexpr uint32_t FREE_SPACE_MAX = 0x7FFFFFFF;

constexpr uint32_t MESSAGE_SCRATCH_SIZE = 500;
constexpr uint32_t HINT_SCRATCH_SIZE = 1000;
constexpr uint32_t OS_MESSAGE_TEXT_SIZE = 300;
extern char MessageScratch[MESSAGE_SCRATCH_SIZE];

uint32_t EOpenFH(FileHandle* handle, const char* path, uint32_t flags, uint32_t permission,
                 FailureText failureText);
// True for the handle of the last EOpenFH when that open created its file, until it is closed:
// such a file holds nothing yet, so nothing of an older file needs cutting off.
bool EOpenedNewFile(FileHandle handle);
uint32_t ECloseFH(FileHandle* handle, const char* path, FailureText failureText);
// ECloseFH's report of a failed close, for a caller that closed the file another way.
[[noreturn]] void EReportCloseFailure(const char* path, FailureText failureText);
uint32_t EReadFH(uint32_t* countRead, FileHandle handle, void* buffer, uint32_t count,
                 FailureText failureText);
// EReadFH's report of a failed or short read, for a caller that got the failure back and now
// reports it as EReadFH would have.
[[noreturn]] void EReportReadFailure(FailureText failureText);
uint32_t EWriteFH(uint32_t* countWritten, uint32_t drive, const void* buffer, uint32_t count,
                  FileHandle handle, FailureText failureText);
// Gathers the writes of EWriteFH to one file into writes of GATHER_BYTES: the press engine writes
// 8 KB at a time, and under Wine each write costs far more than copying it. A failed write of
// what was gathered is the failure of the EWriteFH call that made it, and the bytes stay
// gathered for a write again. Nothing else may move or write the file until EWriteGathered.
constexpr uint32_t GATHER_BYTES = 65536;
void EGatherWrites(FileHandle handle);
// Writes what was gathered and stops gathering: 0, or 1 when the write fails (not reported).
uint32_t EWriteGathered();
// Hands every byte that EWriteFH writes to one file to a watcher (the loader's check of each
// output), in order; NO_FILE stops it.
typedef void (*WrittenBytes)(const void* bytes, uint32_t count);
void EWatchWrites(FileHandle handle, WrittenBytes watcher);
uint32_t ESeekFH(uint32_t* newPosition, FileHandle handle, uint32_t distance, uint32_t origin,
                 const char* path, FailureText failureText);
uint32_t ECopyFHLen(uint32_t* bytesCopied, FileHandle source, const char* sourcePath,
                    FileHandle destination, const char* destinationPath, uint32_t length,
                    FailureText failureText);
// Free bytes of the drive "X:\", the letter upper-cased.
uint32_t EGetDiskFree(uint32_t* freeBytes, char driveLetter);
// Free bytes of the disk whose root is given, as DiskRootOfPath gives it (C:\, \\server\share\,
// \). A drive letter is asked for upper-cased.
uint32_t EGetDiskFreeOfRoot(uint32_t* freeBytes, const char* root);
const char* EGetOSErrorMsg(uint32_t* found);

// The root directory whose free space counts for files written under path, for the free-space
// query and for messages. Gives false, with an empty root, when path names no root or the root
// does not fit in size characters with its terminator. A '/' counts as a '\'.
//   C:\TEMP\  c:  c:TEMP               -> C:\  c:\  (the drive's root, its letter as written)
//   \\server\share  \\server\share\tmp  -> \\server\share\  (the share's root)
//   \\?\C:\tmp  \\.\C:\tmp              -> C:\  (the drive's root)
//   \\?\UNC\server\share\tmp            -> \\server\share\  (the share's root, plain form)
//   \\?\Volume{...}\tmp                 -> \\?\Volume{...}\  (the volume's root)
//   \TEMP\  TEMP\                       -> \  (the current drive's root)
//   \\server  \\server\  \\\share  \\?\  -> none (a share needs both names)
constexpr uint32_t DISK_ROOT_SIZE = 260;
bool DiskRootOfPath(const char* path, char* root, uint32_t size);

// Free bytes of a drive from its geometry, clamped to FREE_SPACE_MAX one step early at the edge.
uint32_t ClampFreeBytes(uint32_t sectorsPerCluster, uint32_t bytesPerSector, uint32_t freeClusters);

// Finding the library appended to the executable: the signature search over chunks, and the
// loop that probes each hit and passes over "i.exe" records.
// Calls: library/record_header, runtime/memory, runtime/files, runtime/fatal.
#pragma once

#include "library/record_header.h"

#include <cstdint>

constexpr uint32_t FIND_CHUNK_PREFERRED = 30720;
constexpr uint32_t FIND_CHUNK_MIN = 512;

// Next "RR" from the file's current position up to end. 0: *offset is the hit and the file stands
// there. 1: none; *offset is where the search began.
uint32_t FindLibraryStart(FileHandle handle, int32_t end, int32_t* offset);

// The search loop: the offset of the first accepted record (LibraryStart). info receives that
// record's header. Ends the run when there is none. modulePath is used in the message only.
int32_t LocateLibrary(FileHandle handle, const char* modulePath, RecordInfo* info);

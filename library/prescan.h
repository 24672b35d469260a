// The walk over the whole library before anything is extracted: the record count against the
// recorded one, and the total of original sizes against the free space of the TEMP drive.
// Calls: library/record_header, runtime/files, runtime/fatal.
#pragma once

#include "platform/platform.h"

#include <cstdint>

constexpr int32_t FILE_COUNT_UNKNOWN = 123456789;

// Returns only when the library and the drive pass; otherwise ends the run.
void PrescanLibrary(FileHandle handle, const char* path, int32_t start, int32_t expectedCount,
                    const char* directory);

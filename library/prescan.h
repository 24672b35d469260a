// The walk over the whole library before anything is extracted: the record count against the
// recorded one, and the total of original sizes against the free space of the TEMP drive.
#pragma once

#include "library/count_slot.h"
#include "library/record_header.h"
#include "platform/platform.h"

#include <cstdint>

enum PrescanResult : uint32_t {
    PRESCAN_OK = 0,
    // Fewer records than the recorded count; or, with the count unknown, a walk that stopped
    // where the library cannot end (library/library_end).
    PRESCAN_CORRUPTED = 1,
    PRESCAN_BAD_HEADER = 2, // a header cut short or of an unknown type (scan->header)
};

struct LibraryScan {
    uint32_t count = 0;          // records found
    uint32_t header = HEADER_OK; // the reader's result where the walk stopped
    RecordInfo info{};           // the header read last
};

// The walk, then the free space. Returns PRESCAN_OK only when the drive has room; a drive
// without room ends the run. path names the file in the reports of failed seeks.
uint32_t PrescanLibrary(FileHandle handle, const char* path, int32_t start, int32_t expectedCount,
                        const char* directory, LibraryScan* scan);

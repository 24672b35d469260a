// Finding the library appended to the executable: where the loader's image ends, the signature
// search over chunks, and the loop that probes each hit and passes over "i.exe" records.
#pragma once

#include "library/record_header.h"

#include <cstdint>

constexpr uint32_t FIND_CHUNK_PREFERRED = 30720;
constexpr uint32_t FIND_CHUNK_MIN = 512;

enum SearchResult : uint32_t {
    SEARCH_HIT = 0,         // *offset is the hit and the file stands there
    SEARCH_NONE = 1,        // no pair up to the end; *offset is where the search began
    SEARCH_READ_FAILED = 2, // a failed or short read; see SearchRead
    SEARCH_NO_MEMORY = 3,   // not even FIND_CHUNK_MIN bytes for the search buffer
};

// The read that stopped a search: the bytes asked for, those read, and the offset reached.
struct SearchRead {
    uint32_t asked;
    uint32_t got;
    uint32_t reached;
};

// Next "RR" from the file's current position up to end. failedRead (may be null) receives the
// read that stopped the search.
uint32_t FindLibraryStart(FileHandle handle, int32_t end, int32_t* offset, SearchRead* failedRead);

enum LocateResult : uint32_t {
    LOCATE_FOUND = 0,       // start is LibraryStart, first its record's header
    LOCATE_NOT_FOUND = 1,   // no record to extract
    LOCATE_READ_FAILED = 2, // the search could not read; see failedRead
    LOCATE_NO_MEMORY = 3,   // no search buffer
    LOCATE_BAD_HEADER = 4,  // a header that checked in the probe could not be read; see header
    // No valid header where the library must begin, though the search accepts one elsewhere:
    // start is where it must begin, elsewhere and first the record that the search accepted.
    LOCATE_DAMAGED_START = 5,
};

struct LibraryLocation {
    int32_t start = 0;
    int32_t elsewhere = 0;
    RecordInfo first{};
    uint32_t header = HEADER_OK; // LOCATE_BAD_HEADER: HEADER_CUT_SHORT or HEADER_UNKNOWN_TYPE
    SearchRead failedRead{};
};

// Where the first record must stand in a PE image: where the image ends, or behind a certificate
// table that a signer put there before the library was appended. False when the file is no PE
// image whose end is known.
bool LibraryBegin(FileHandle handle, uint32_t fileSize, uint32_t* begin);

// The first record to extract (LibraryStart) and its header. In a PE image the library begins
// where the image ends (library/pe_image), or behind a certificate table that begins there, and a
// record that follows passed-over "i.exe" records follows them directly. In any other file the
// search loop decides: the first hit whose header checks and that is no "i.exe". modulePath names
// the file in the reports of failed seeks.
uint32_t LocateLibrary(FileHandle handle, const char* modulePath, LibraryLocation* location);

// Finding the library appended to the executable: where the loader's image says it begins, the
// chunked search for the signature "RR", and the loop that probes each hit and passes over "i.exe"
// records.
#include "library/find_library.h"

#include "library/library_end.h"
#include "library/pe_image.h"
#include "library/record_name.h"
#include "library/record_rules.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

uint32_t FindLibraryStart(FileHandle handle, int32_t end, int32_t* offset, SearchRead* failedRead) {
    uint8_t* buffer = nullptr;
    uint32_t chunk = 0;
    if (EMemCallocBest(&buffer, FIND_CHUNK_MIN, FIND_CHUNK_PREFERRED, &chunk, nullptr) != 0)
        return SEARCH_NO_MEMORY;

    uint32_t start = 0;
    ESeekFH(&start, handle, 0, SEEK_FROM_CURRENT, "", ERROR_PREFIX);
    *offset = static_cast<int32_t>(start);

    // Offsets are compared wide, so that a start beyond 2 GiB reads as beyond the end.
    const int64_t limit = end;
    int64_t position = start;
    bool found = false;
    int64_t hit = 0;
    bool candidate = false; // the previous chunk ended in 'R'
    while (!found && position < limit) {
        const uint32_t n = static_cast<uint32_t>(
            limit - position < static_cast<int64_t>(chunk) ? limit - position : chunk);
        uint32_t got = 0;
        if (EReadFH(&got, handle, buffer, n, nullptr) != 0) {
            if (failedRead) *failedRead = {n, got, static_cast<uint32_t>(position + got)};
            __EMemFree(&buffer);
            return SEARCH_READ_FAILED;
        }
        if (candidate && buffer[0] == LIBRARY_MAGIC[1]) {
            // A pair split across two chunks lies before anything in this chunk.
            found = true;
            hit = position - 1;
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                if (buffer[i] != LIBRARY_MAGIC[0]) continue;
                if (i + 1 == n) break; // the last byte: kept as the candidate below
                if (buffer[i + 1] == LIBRARY_MAGIC[1]) {
                    found = true;
                    hit = position + i;
                    break;
                }
                ++i; // the next byte is no 'R', so no pair starts there either
            }
        }
        candidate = !found && buffer[n - 1] == LIBRARY_MAGIC[0];
        position += n;
    }

    __EMemFree(&buffer);
    if (!found) return SEARCH_NONE;
    ESeekFH(nullptr, handle, static_cast<uint32_t>(hit), SEEK_FROM_START, "", "execute_find");
    *offset = static_cast<int32_t>(hit);
    return SEARCH_HIT;
}

namespace {

// The search over the whole file: the first hit whose header checks and that is no "i.exe".
uint32_t SearchLibrary(FileHandle handle, const char* modulePath, int32_t libraryEnd,
                       LibraryLocation* location) {
    RecordInfo* info = &location->first;

    int64_t nextStart = 0;
    for (;;) {
        ESeekFH(nullptr, handle, static_cast<uint32_t>(nextStart), SEEK_FROM_START, modulePath,
                ERROR_PREFIX);
        int32_t hit = 0;
        switch (FindLibraryStart(handle, libraryEnd, &hit, &location->failedRead)) {
        case SEARCH_HIT:
            break;
        case SEARCH_READ_FAILED:
            return LOCATE_READ_FAILED;
        case SEARCH_NO_MEMORY:
            return LOCATE_NO_MEMORY;
        default:
            return LOCATE_NOT_FOUND;
        }

        ESeekFH(nullptr, handle, static_cast<uint32_t>(hit) + 2, SEEK_FROM_START, modulePath,
                ERROR_PREFIX);
        if (ProbeRecordHeader(handle) != HEADER_OK) {
            nextStart = static_cast<int64_t>(hit) + 1;
            continue;
        }

        ESeekFH(nullptr, handle, static_cast<uint32_t>(hit), SEEK_FROM_START, modulePath,
                ERROR_PREFIX);
        location->start = hit;
        const uint32_t header = ReadRecordHeader(handle, info);
        if (header == HEADER_CUT_SHORT || header == HEADER_UNKNOWN_TYPE) {
            location->header = header;
            return LOCATE_BAD_HEADER;
        }
        if (header != HEADER_OK || !SameNameIgnoringCase(info->name, PASSED_OVER_NAME))
            return LOCATE_FOUND;

        // The next search starts at the hit plus the packed size, but always behind the hit: a
        // packed size of 0 would bring the same hit back forever. A start past the end (even
        // past 4 GiB, where a 32-bit offset would wrap back) finds nothing.
        nextStart = static_cast<int64_t>(hit) + info->packedSize;
        if (nextStart <= hit) nextStart = static_cast<int64_t>(hit) + 1;
        if (nextStart > libraryEnd) nextStart = libraryEnd;
    }
}

} // namespace

bool LibraryBegin(FileHandle handle, uint32_t fileSize, uint32_t* begin) {
    PeImage image;
    if (!ReadPeImage(handle, fileSize, &image) || image.end == 0) return false;
    const uint32_t table = image.certificateOffset;
    *begin = image.end;
    if (table >= image.end && table - image.end <= CERTIFICATE_PADDING_MAX &&
        uint64_t{table} + image.certificateSize <= fileSize)
        *begin = table + image.certificateSize;
    return true;
}

uint32_t LocateLibrary(FileHandle handle, const char* modulePath, LibraryLocation* location) {
    uint32_t length = 0;
    ESeekFH(&length, handle, 0, SEEK_FROM_END, modulePath, ERROR_PREFIX);
    uint32_t at = 0;
    const bool appended = LibraryBegin(handle, length, &at);
    // The library is appended to the image, and its records follow each other directly, so a
    // header found anywhere else lies behind a damaged one or inside a record's data (a stored
    // setup of its own, for one).
    while (appended) {
        ESeekFH(nullptr, handle, at, SEEK_FROM_START, modulePath, ERROR_PREFIX);
        location->start = static_cast<int32_t>(at);
        if (ReadRecordHeader(handle, &location->first) != HEADER_OK) break;
        if (!SameNameIgnoringCase(location->first.name, PASSED_OVER_NAME)) return LOCATE_FOUND;
        const uint64_t next = uint64_t{at} + RECORD_HEADER_SIZE + location->first.packedSize;
        at = next < length ? static_cast<uint32_t>(next) : length;
    }
    const uint32_t search =
        SearchLibrary(handle, modulePath, static_cast<int32_t>(length), location);
    if (!appended || search != LOCATE_FOUND) return search;
    location->elsewhere = location->start;
    location->start = static_cast<int32_t>(at);
    return LOCATE_DAMAGED_START;
}

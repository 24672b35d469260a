// The walk over the library before anything is extracted: the record count against the recorded
// one, and the total of original sizes against the free space of the TEMP drive.
#include "library/prescan.h"

#include "library/library_end.h"
#include "library/record_header.h"
#include "runtime/fatal.h"
#include "runtime/files.h"

namespace {

// The decimal text of a 64-bit value (the formatter's %lu is 32-bit). size must be at least 21.
void DecimalText(uint64_t value, char* text, uint32_t size) {
    char digits[20];
    uint32_t count = 0;
    do {
        // Long division by 10 in 32-bit steps (the high word, then the low word in two 16-bit
        // halves): the toolchain's 64-bit division would cost the 32-bit loader over a kilobyte.
        uint32_t high = static_cast<uint32_t>(value >> 32);
        uint32_t low = static_cast<uint32_t>(value);
        uint32_t upper = ((high % 10) << 16) | (low >> 16);
        uint32_t lower = ((upper % 10) << 16) | (low & 0xFFFF);
        digits[count++] = static_cast<char>('0' + lower % 10);
        value = (static_cast<uint64_t>(high / 10) << 32) | ((upper / 10) << 16) | (lower / 10);
    } while (value != 0 && count < sizeof digits);
    uint32_t i = 0;
    for (; i < count && i + 1 < size; ++i) text[i] = digits[count - 1 - i];
    text[i] = '\0';
}

} // namespace

uint32_t PrescanLibrary(FileHandle handle, const char* path, int32_t start, int32_t expectedCount,
                        const char* directory, LibraryScan* scan) {
    PlatformFormat(MessageScratch, MESSAGE_SCRATCH_SIZE,
                   "%sError seeking within input file \"%s\".", ERROR_PREFIX, path);
    ESeekFH(nullptr, handle, static_cast<uint32_t>(start), SEEK_FROM_START, path, MessageScratch);

    uint32_t& count = scan->count;
    count = 0;
    // Wide, so that a library of more than 4 GiB of files cannot wrap to a small total.
    uint64_t total = 0;
    uint32_t position = static_cast<uint32_t>(start);
    if (expectedCount > 0) {
        // The same text for every record, and nothing in the walk writes over it.
        PlatformFormat(MessageScratch, MESSAGE_SCRATCH_SIZE,
                       "%sError skipping data within input file \"%s\".", ERROR_PREFIX, path);
        do {
            scan->header = ReadRecordHeader(handle, &scan->info);
            if (scan->header == HEADER_CUT_SHORT || scan->header == HEADER_UNKNOWN_TYPE)
                return PRESCAN_BAD_HEADER;
            if (scan->header != HEADER_OK) {
                if (expectedCount != FILE_COUNT_UNKNOWN) return PRESCAN_CORRUPTED;
                // With the count unknown, the walk may stop only where the library can end:
                // anywhere else, a damaged header or size has cut the walk short.
                if (!IsLibraryEnd(handle, position)) return PRESCAN_CORRUPTED;
                break;
            }
            total += scan->info.originalSize;
            ++count;
            ESeekFH(&position, handle, scan->info.packedSize, SEEK_FROM_CURRENT, path,
                    MessageScratch);
        } while (static_cast<int32_t>(count) < expectedCount);
    }

    // The TEMP directory's drive, or the root of its share. Without a root nothing is free.
    char root[DISK_ROOT_SIZE] = {};
    uint32_t freeBytes = 0;
    if (DiskRootOfPath(directory, root, sizeof root)) EGetDiskFreeOfRoot(&freeBytes, root);
    // Equal amounts fail: the free space must exceed the total.
    if (freeBytes > total) return PRESCAN_OK;
    char neededK[24];
    DecimalText(total / 1024, neededK, sizeof neededK);
    if (root[1] == ':')
        FatalError("%sDrive %c: only has %luK bytes free.  At least %sK bytes are needed.",
                   ERROR_PREFIX, root[0], freeBytes / 1024, neededK);
    FatalError("%sDrive %s only has %luK bytes free.  At least %sK bytes are needed.", ERROR_PREFIX,
               root[0] ? root : directory, freeBytes / 1024, neededK);
}

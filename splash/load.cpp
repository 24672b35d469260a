// The splash bitmap's load sequence over a target's files, blocks, palette and bitmap, and the
// loader's box for each way it fails.
#include "splash/load.h"

#include "runtime/fatal.h"

#include <cstdlib>
#include <cstring>

namespace {

// A file opened by name with its header block read.
struct OpenedImage {
    ImageReader reader;
    HeaderLayout layout;
    void* headerBlock; // null when the headers were refused
    bool tableComplete;
};

// Opens the file and reads the 40-byte header and the 4-byte colour table into a new block; the
// file is then at the first pixel byte. The file stays open, to be closed by the caller, unless
// the result is SPLASH_CANT_OPEN.
SplashResult ReadImageHeader(const SplashTarget& target, const char* path, OpenedImage* image) {
    image->headerBlock = nullptr;
    if (!target.open(target.context, path, &image->reader)) return SPLASH_CANT_OPEN;
    SplashResult result = ReadHeaderLayout(image->reader, &image->layout);
    if (result != SPLASH_OK) return result;
    void* block = target.allocBlock(INFO_HEADER_BYTES + 4 * uint32_t(image->layout.colorCount));
    if (block == nullptr) return SPLASH_NO_HEADER_MEMORY;
    uint8_t* bytes = target.lockBlock(block);
    EncodeBlockHeader(image->layout, bytes);
    image->tableComplete = ReadColorTable(image->reader, image->layout, bytes + INFO_HEADER_BYTES);
    target.unlockBlock(block);
    image->headerBlock = block;
    return SPLASH_OK;
}

} // namespace

void* LoadImageBlock(const SplashTarget& target, const char* fileName, bool* complete) {
    OpenedImage image;
    if (ReadImageHeader(target, fileName, &image) == SPLASH_CANT_OPEN) return nullptr;
    const InfoHeader& header = image.layout.header;
    uint32_t bytes = 0;
    void* grown = nullptr;
    if (image.headerBlock != nullptr && ImageBlockBytes(header, &bytes))
        grown = target.growBlock(image.headerBlock, bytes);
    if (grown == nullptr && image.headerBlock != nullptr) target.freeBlock(image.headerBlock);
    if (grown != nullptr) {
        uint8_t* bits = target.lockBlock(grown) + INFO_HEADER_BYTES + ColorTableBytes(header);
        // What the file does not hold stays zero, whatever the allocator left there.
        memset(bits, 0, header.biSizeImage);
        *complete = ReadInChunks(image.reader, bits, header.biSizeImage) == header.biSizeImage &&
                    image.tableComplete;
        target.unlockBlock(grown);
    }
    target.close(image.reader);
    return grown;
}

SplashResult LoadSplashSequence(const SplashTarget& target, const char* path, SplashLoad* load) {
    *load = SplashLoad{};
    OpenedImage image;
    SplashResult result = ReadImageHeader(target, path, &image);
    if (result == SPLASH_CANT_OPEN) return result;
    load->headerBlock = image.headerBlock;
    load->bitsOffset = image.reader.tell(image.reader.context);
    target.close(image.reader);
    if (result != SPLASH_OK) return result;
    const InfoHeader& header = image.layout.header;
    // The palette from the header block's colours, or the fixed one of a 24-bit image.
    uint16_t count = PaletteEntryCount(header);
    if (count == 0) return SPLASH_NO_PALETTE;
    uint8_t* record = static_cast<uint8_t*>(calloc(1, PALETTE_RECORD_HEADER_BYTES + 4 * count));
    if (record == nullptr) return SPLASH_PALETTE_REFUSED;
    uint8_t* table = target.lockBlock(load->headerBlock) + INFO_HEADER_BYTES;
    WritePaletteRecord(header, table, count, record);
    bool made = target.createPalette(record);
    free(record);
    // Drawing from the header block then maps pixels straight to the realised palette.
    load->paletteIndexMode = made && header.biBitCount != 24;
    if (load->paletteIndexMode) WritePaletteIndexTable(table, CountColorEntries(header));
    target.unlockBlock(load->headerBlock);
    if (!made) return SPLASH_PALETTE_REFUSED;
    load->imageLoaded = true;
    // Kept when the whole image cannot be had; the whole image's own read tells otherwise.
    load->complete = image.tableComplete;
    load->imageBlock = LoadImageBlock(target, path, &load->complete);
    // Uncompressed rows can still be drawn band by band from the file.
    if (load->imageBlock == nullptr)
        return header.biCompression != COMPRESSION_NONE ? SPLASH_RLE_NOT_LOADED : SPLASH_OK;
    // Run-length data has no top-down form: the platform refuses it, so it is never handed over
    // to be decoded.
    if (!HasRowsOfPixels(header) && IsTopDown(header)) return SPLASH_BITMAP_REFUSED;
    return target.makeDeviceBitmap(load->imageBlock, header) ? SPLASH_OK : SPLASH_BITMAP_REFUSED;
}

void FreeSplashLoad(const SplashTarget& target, SplashLoad* load) {
    if (load->imageBlock) target.freeBlock(load->imageBlock);
    if (load->headerBlock && load->headerBlock != load->imageBlock)
        target.freeBlock(load->headerBlock);
    load->imageBlock = nullptr;
    load->headerBlock = nullptr;
}

// The box of each result, by its number; none for the loads that show the image.
static const char* const FAILURE_FORMATS[] = {
    nullptr,               // SPLASH_OK
    CANT_OPEN_FORMAT,      // SPLASH_CANT_OPEN
    NOT_LEGITIMATE_FORMAT, // SPLASH_HEADERS_SHORT
    NOT_LEGITIMATE_FORMAT, // SPLASH_NOT_A_BITMAP
    NOT_LEGITIMATE_FORMAT, // SPLASH_HEADER_SIZE
    NOT_LEGITIMATE_FORMAT, // SPLASH_SIZE_UNKNOWN
    NOT_LEGITIMATE_FORMAT, // SPLASH_LAYOUT_REFUSED
    NOT_LEGITIMATE_FORMAT, // SPLASH_NO_HEADER_MEMORY
    PALETTE_FAILED_TEXT,   // SPLASH_NO_PALETTE
    PALETTE_FAILED_TEXT,   // SPLASH_PALETTE_REFUSED
    RLE_FAILED_TEXT,       // SPLASH_RLE_NOT_LOADED
    BITMAP_FAILED_TEXT,    // SPLASH_BITMAP_REFUSED
    nullptr,               // SPLASH_FILE_SHORT
};
static_assert(sizeof FAILURE_FORMATS / sizeof FAILURE_FORMATS[0] == SPLASH_FILE_SHORT + 1);

void ReportSplashFailure(SplashResult result, const char* path) {
    // The texts without a %s have nothing to fill: the path is not shown in them.
    if (FAILURE_FORMATS[result]) FatalError(FAILURE_FORMATS[result], path);
}

void* HeapAllocBlock(uint32_t bytes) {
    return calloc(1, bytes);
}

void* HeapGrowBlock(void* block, uint32_t bytes) {
    return realloc(block, bytes);
}

void HeapFreeBlock(void* block) {
    free(block);
}

uint8_t* HeapLockBlock(void* block) {
    return static_cast<uint8_t*>(block);
}

void HeapUnlockBlock(void*) {}

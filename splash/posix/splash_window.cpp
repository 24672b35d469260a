// posix stand-in for the splash window: the bitmap is loaded and checked by the same rules and
// fails with the same messages, but there is no screen to show it on.
// Calls: splash/dib, runtime/fatal, platform (files).
#include "platform/platform.h"
#include "runtime/fatal.h"
#include "splash/dib.h"
#include "splash/splash.h"

#include <cstdlib>
#include <cstring>

namespace {

struct PosixSplash {
    bool shown;
    bool loaded;
    bool paletteIndexMode;
    uint8_t* headerBlock; // header and colour table (indices once loaded)
    uint8_t* imageBlock;  // header, colours and pixels; null when it could not be had
    uint32_t bitsOffset;
};
PosixSplash splash;

uint32_t ReadFromHandle(void* context, void* buffer, uint32_t count) {
    uint32_t done = 0;
    PlatformReadFile(*static_cast<FileHandle*>(context), buffer, count, &done);
    return done;
}
bool SeekHandle(void* context, uint32_t position) {
    return PlatformSeekFile(*static_cast<FileHandle*>(context), position, 0) == position;
}
uint32_t TellHandle(void* context) {
    return PlatformSeekFile(*static_cast<FileHandle*>(context), 0, 1);
}
ImageReader ReaderFor(FileHandle* file) {
    return ImageReader{file, ReadFromHandle, SeekHandle, TellHandle};
}

// The header block: 40-byte header and 4-byte colour table; null when the headers are refused.
uint8_t* ReadImageHeader(FileHandle* file, HeaderLayout* layout) {
    ImageReader reader = ReaderFor(file);
    if (!ReadHeaderLayout(reader, layout)) return nullptr;
    uint8_t* block =
        static_cast<uint8_t*>(calloc(1, INFO_HEADER_BYTES + 4 * uint32_t(layout->colorCount)));
    if (block == nullptr) return nullptr;
    EncodeInfoHeader(layout->header, block);
    ReadColorTable(reader, *layout, block + INFO_HEADER_BYTES);
    return block;
}

uint8_t* LoadImageBlock(const char* path) {
    FileHandle file = PlatformOpenFile(path, ACCESS_READ, false);
    if (file == NO_FILE) return nullptr;
    HeaderLayout layout;
    uint8_t* block = ReadImageHeader(&file, &layout);
    uint32_t bytes = 0;
    uint8_t* grown = nullptr;
    if (block != nullptr && ImageBlockBytes(layout.header, &bytes)) {
        grown = static_cast<uint8_t*>(realloc(block, bytes));
        if (grown == nullptr) free(block);
    } else {
        free(block);
    }
    if (grown != nullptr) {
        uint32_t tableEnd = INFO_HEADER_BYTES + ColorTableBytes(layout.header);
        memset(grown + tableEnd, 0, bytes - tableEnd);
        ImageReader reader = ReaderFor(&file);
        ReadInChunks(reader, grown + tableEnd, layout.header.biSizeImage);
    }
    PlatformCloseFile(file);
    return grown;
}

void LoadSplashImage(const char* path) {
    FileHandle file = PlatformOpenFile(path, ACCESS_READ, false);
    if (file == NO_FILE) FatalError(CANT_OPEN_FORMAT, path);
    HeaderLayout layout;
    splash.headerBlock = ReadImageHeader(&file, &layout);
    splash.bitsOffset = PlatformSeekFile(file, 0, 1);
    PlatformCloseFile(file);
    if (splash.headerBlock == nullptr) FatalError(NOT_LEGITIMATE_FORMAT, path);
    InfoHeader header;
    HeaderCopyFromBytes(splash.headerBlock, INFO_HEADER_BYTES, &header);
    // No palette device here: a palette that could be made counts as made.
    if (PaletteEntryCount(header) == 0) FatalErrorText(PALETTE_FAILED_TEXT);
    if (header.biBitCount != 24) {
        WritePaletteIndexTable(splash.headerBlock + INFO_HEADER_BYTES, CountColorEntries(header));
        splash.paletteIndexMode = true;
    }
    splash.loaded = true;
    splash.imageBlock = LoadImageBlock(path);
    if (splash.imageBlock == nullptr && header.biCompression != COMPRESSION_NONE)
        FatalErrorText(RLE_FAILED_TEXT);
}

void FreeSplashImage() {
    free(splash.imageBlock);
    free(splash.headerBlock);
    splash.imageBlock = nullptr;
    splash.headerBlock = nullptr;
    splash.loaded = false;
    splash.paletteIndexMode = false;
}

} // namespace

void ShowSplash(const char* path, void*) {
    LoadSplashImage(path);
    splash.shown = true;
}

void CloseSplash() {
    if (!splash.shown) return;
    FreeSplashImage();
}

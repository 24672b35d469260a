// The splash bitmap's load sequence, written once for every target: open, headers, header block,
// palette, palette-index table, the whole image block and the device bitmap, each failure with its
// result in that order. The target supplies files, memory blocks, the palette and the bitmap.
#pragma once

#include "splash/dib.h"

#include <cstdint>

// One target's side of the load. Blocks are handles of zero-filled memory, locked while the
// sequence reads or writes them. context goes to open.
struct SplashTarget {
    void* context;
    // Opens path for reading and gives the calls that read it; false when it cannot be opened.
    bool (*open)(void* context, const char* path, ImageReader* reader);
    void (*close)(const ImageReader& reader);
    void* (*allocBlock)(uint32_t bytes);             // null when refused
    void* (*growBlock)(void* block, uint32_t bytes); // null when refused; the block stays held
    void (*freeBlock)(void* block);
    uint8_t* (*lockBlock)(void* block);
    void (*unlockBlock)(void* block);
    // The palette from a record (WritePaletteRecord's layout); false when the platform refuses it.
    bool (*createPalette)(const uint8_t* record);
    // The device copy of a whole image block; false when the platform refuses it.
    bool (*makeDeviceBitmap)(void* imageBlock, const InfoHeader& header);
};

// What a load leaves: the blocks belong to the caller (FreeSplashLoad releases them).
struct SplashLoad {
    void* headerBlock;   // header and colour table; palette indices in palette-index mode
    void* imageBlock;    // header, colours and pixels; null when the whole image could not be had
    uint32_t bitsOffset; // file position of the first pixel byte
    bool imageLoaded;    // the header block and the palette exist
    bool paletteIndexMode;
    bool complete; // every colour and pixel byte came from the file (the loader does not ask)
};

// The whole image of a file: header, colours and biSizeImage bytes of pixels, zeros where the
// file ends (*complete tells). Null when the file, the header or the memory cannot be had.
void* LoadImageBlock(const SplashTarget& target, const char* fileName, bool* complete);
// The load up to the first failure, whose result it gives; SPLASH_OK for an uncompressed image
// whose whole block could not be had (it is drawn in bands from the file).
SplashResult LoadSplashSequence(const SplashTarget& target, const char* path, SplashLoad* load);
void FreeSplashLoad(const SplashTarget& target, SplashLoad* load);
// The loader's box for a failed load: every result but SPLASH_OK and SPLASH_FILE_SHORT ends the
// run through FatalError with its message. path is the file's name in the messages.
void ReportSplashFailure(SplashResult result, const char* path);

// Blocks on the heap, for targets without movable memory.
void* HeapAllocBlock(uint32_t bytes);
void* HeapGrowBlock(void* block, uint32_t bytes); // the new part is zero-filled by the sequence
void HeapFreeBlock(void* block);
uint8_t* HeapLockBlock(void* block);
void HeapUnlockBlock(void* block);

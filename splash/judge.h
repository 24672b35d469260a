// Judges a splash bitmap before it ships: whether the loader shows it, and if not, why. The file
// goes through the loader's own load sequence over memory, so the answer is the loader's.
#pragma once

#include "splash/dib.h"

#include <cstdint>

// SPLASH_OK when the loader shows the whole image; SPLASH_FILE_SHORT when it shows it but the
// file ends before its colours or pixels do (those come out black); otherwise the load's first
// failure (splash/dib's SplashResult), which the loader reports and ends the run with.
// reader: positioned where the bitmap starts; it is left positioned anywhere.
SplashResult JudgeSplashBitmap(const ImageReader& reader);
SplashResult JudgeSplashBitmap(const uint8_t* bytes, uint32_t size);

// Bytes in memory read as the loader reads a file: a position may lie past the end, where reads
// give nothing, but not past 2 GiB, which the loader's file seek refuses.
struct MemoryImage {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
};
ImageReader MemoryImageReader(MemoryImage* image);

// A larger image block counts as one that cannot be had, as a 32-bit loader may well find it: the
// load goes on as it would then (bands from the file, or the compressed image refused).
constexpr uint32_t JUDGE_BLOCK_LIMIT = 64u << 20;

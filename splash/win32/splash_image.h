// The Win32 splash image: its movable blocks, palette and device bitmap, loaded by splash/load's
// sequence through plain file calls and freed in one place. The window and the viewer both use it.
#pragma once

#include "splash/dib.h"
#include "splash/load.h"

#include <windows.h>

#include <cstdint>

// The image: owns every handle in it; FreeSplashImage is the only operation that releases them.
// The load sequence fills in its blocks (movable ones: HGLOBAL), bits offset and flags.
struct SplashImageState : SplashLoad {
    HPALETTE palette;
    HBITMAP deviceBitmap;
    char imageFileName[MAX_PATH]; // the file it was loaded from, which the band path reopens
    RECT selection;
};
extern SplashImageState SplashImage;

void LoadSplashImage(const char* path);
void FreeSplashImage();
// Frees the pixel block alone; the header, palette and device bitmap stay.
void FreeSplashImageBlock();
bool GetHeaderCopy(HGLOBAL block, InfoHeader* header);
HGLOBAL LoadImageBlock(const char* fileName);
HBITMAP MakeDeviceBitmap(HGLOBAL imageBlock, HPALETTE palette);

// The image's file opened again, for painting in bands; HFILE_ERROR when it cannot be.
HFILE OpenImageFile(const char* path);
ImageReader ImageFileReader(HFILE file);

// Movable zero-filled blocks of the splash. Tests refuse some sizes to reach the paths that run
// short of memory; the hook sees every size asked for. Null restores plain allocation.
typedef bool (*SplashBlockHook)(uint32_t bytes);
void SplashSetBlockHook(SplashBlockHook hook);
HGLOBAL SplashAllocBlock(uint32_t bytes);
HGLOBAL SplashGrowBlock(HGLOBAL block, uint32_t bytes);

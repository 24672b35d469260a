// The Win32 splash's process-wide state and operations, shared by the window (splash_window.cpp)
// and the viewer periphery (splash_viewer.cpp), and open to the Win32 tests that drive them.
// Calls: splash/load, splash/dib, splash/layout, splash/viewer, platform, and Win32.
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

struct SplashWindowState {
    bool shown;
    HWND window;
    HDC windowDC;
    WNDPROC previousProc;
    uint16_t PaletteUpdateCount; // colour remaps without a repaint since the last full repaint
};
extern SplashWindowState SplashWindow;

struct ScrollExtentState {
    int32_t width;
    int32_t height;
};
extern ScrollExtentState ScrollExtent;

// ---- the image (splash_window.cpp; the sequence itself is splash/load's) ----
void LoadSplashImage(const char* path);
void FreeSplashImage();
bool GetHeaderCopy(HGLOBAL block, InfoHeader* header);
HGLOBAL LoadImageBlock(const char* fileName);
HBITMAP MakeDeviceBitmap(HGLOBAL imageBlock, HPALETTE palette);

// Movable zero-filled blocks of the splash. Tests refuse some sizes to reach the paths that run
// short of memory; the hook sees every size asked for. Null restores plain allocation.
typedef bool (*SplashBlockHook)(uint32_t bytes);
void SplashSetBlockHook(SplashBlockHook hook);
HGLOBAL SplashAllocBlock(uint32_t bytes);
HGLOBAL SplashGrowBlock(HGLOBAL block, uint32_t bytes);

// ---- the window (splash_window.cpp) ----
LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintSplash(HWND window, HDC dc, int x, int y);
bool BlitDeviceBitmap(HDC dc, HBITMAP bitmap);
bool BlitImageBlock(HDC dc, int width, int height, HGLOBAL imageBlock);
void PaintBandsFromFile(HWND window, HDC dc);
int ShowWarning(const char* format, ...);

constexpr char NO_MEMORY_WARNING[] = "No memory available!";
constexpr char SCANS_WARNING[] = "Could not draw DIB scans!";
constexpr char BLIT_WARNING[] = "Could not draw map to screen!";
constexpr uint32_t WARNING_CHARS = 127;

// ---- the viewer periphery (splash_viewer.cpp) ----
void HandleSplashKey(HWND window, UINT message, WPARAM virtualKey);
void HandleSplashScroll(HWND window, UINT message, WPARAM request);
void RefreshScrollRanges(HWND window);
void FullClientRect(HWND window, RECT* rect);
void DrawSelectionMark(HDC dc);
HANDLE RenderForClipboard(UINT format);
HGLOBAL DuplicateBlock(HGLOBAL block);
HPALETTE DuplicatePalette(HPALETTE palette);
HBITMAP DuplicateBitmap(HBITMAP bitmap);
HBITMAP CutBitmapRect(HBITMAP bitmap, const RECT& rect);
HGLOBAL ImageBlockFromBitmap(HBITMAP bitmap, uint32_t compression, uint16_t bitCount,
                             HPALETTE palette);

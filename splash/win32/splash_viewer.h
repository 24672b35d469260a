// The Win32 splash window's viewer periphery: keys and scrolling, scroll ranges, the selection
// mark, and the image rendered for the clipboard. It uses the image and never the window.
#pragma once

#include "splash/win32/splash_image.h"

#include <windows.h>

#include <cstdint>

struct ScrollExtentState {
    int32_t width;
    int32_t height;
};
extern ScrollExtentState ScrollExtent;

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

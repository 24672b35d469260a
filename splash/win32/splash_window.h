// The Win32 splash window: its process-wide state, the window procedure and painting, open to the
// Win32 tests that drive them. The image is splash_image.h's, the viewer periphery
// splash_viewer.h's.
#pragma once

#include <windows.h>

#include <cstdint>

struct SplashWindowState {
    bool shown;
    HWND window;
    HDC windowDC;
    WNDPROC previousProc;
    uint16_t PaletteUpdateCount; // colour remaps without a repaint since the last full repaint
};
extern SplashWindowState SplashWindow;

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

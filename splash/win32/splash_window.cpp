// Win32 splash window: shows the image in a centred "static" popup and paints it (whole, from the
// block, or in bands from the file).
#include "splash/win32/splash_window.h"

#include "platform/platform.h"
#include "splash/layout.h"
#include "splash/load.h"
#include "splash/splash.h"
#include "splash/viewer.h"
#include "splash/win32/splash_image.h"
#include "splash/win32/splash_viewer.h"

#include <cstdarg>

SplashWindowState SplashWindow = {false, nullptr, nullptr, nullptr, 0};

// ---- the window ----

void ShowSplash(const char* path, void* instance) {
    LoadSplashImage(path);
    SplashWindow.shown = true;
    InfoHeader header;
    GetHeaderCopy(SplashImage.headerBlock, &header);
    SplashPlacement place = PlaceSplash(header, ScreenWidth, ScreenHeight);
    HWND window =
        CreateWindowExA(0, "static", "flash", WS_POPUP | WS_VISIBLE, place.left, place.top,
                        place.width, place.height, static_cast<HWND>(PlatformMainWindow()), nullptr,
                        static_cast<HINSTANCE>(instance), nullptr);
    if (window == nullptr) return;
    SplashWindow.window = window;
    SplashWindow.windowDC = GetDC(window);
    if (SplashImage.palette) {
        SelectPalette(SplashWindow.windowDC, SplashImage.palette, FALSE);
        RealizePalette(SplashWindow.windowDC);
    }
    SplashWindow.previousProc = reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC));
    SetWindowLongA(window, GWL_WNDPROC, LONG(reinterpret_cast<LONG_PTR>(SplashWndProc)));
    // Painted now: the loader pumps no messages, so nothing else would paint it.
    SendMessageA(window, WM_PAINT, 0, 0);
}

void CloseSplash() {
    if (!SplashWindow.shown) return;
    if (SplashWindow.windowDC) ReleaseDC(SplashWindow.window, SplashWindow.windowDC);
    SplashWindow.windowDC = nullptr;
    if (SplashWindow.window) {
        // Its WM_DESTROY frees the image and posts a quit. Left in the queue, that quit would end
        // the next message box (a fatal report after the splash) before anyone could read it.
        DestroyWindow(SplashWindow.window);
        MSG quit;
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    SplashWindow.window = nullptr;
    FreeSplashImageBlock();
}

// Realises the image's palette in a context of the window; 1 when that changed colours.
static LRESULT RealizeSplashPalette(HWND window) {
    if (!SplashImage.imageLoaded) return 0;
    HDC dc = GetDC(window);
    HPALETTE previous = SelectPalette(dc, SplashImage.palette, FALSE);
    UINT changed = RealizePalette(dc);
    SelectPalette(dc, previous, FALSE);
    ReleaseDC(window, dc);
    if (LOWORD(changed) == 0) return 0;
    InvalidateRect(window, nullptr, TRUE);
    SplashWindow.PaletteUpdateCount = 0;
    return 1;
}

static void RemapAfterPaletteChange(HWND window, HWND changer) {
    if (changer == window || !SplashImage.imageLoaded) return;
    HDC dc = GetDC(window);
    HPALETTE previous = SelectPalette(dc, SplashImage.palette, FALSE);
    if (LOWORD(RealizePalette(dc)) != 0) {
        UpdateColors(dc);
        ++SplashWindow.PaletteUpdateCount;
    }
    SelectPalette(dc, previous, FALSE);
    ReleaseDC(window, dc);
}

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (SplashWindow.PaletteUpdateCount < 2) {
            PaintSplash(window, dc, 0, 0);
            EndPaint(window, &paint);
            break;
        }
        // Remapped colours drift; after two remaps repaint everything instead. Not passed on:
        // the static control's own paint would validate the window again and draw its text.
        EndPaint(window, &paint);
        SplashWindow.PaletteUpdateCount = 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_QUERYNEWPALETTE:
        return RealizeSplashPalette(window);
    case WM_ACTIVATE:
        if (wParam == 0) break;
        return RealizeSplashPalette(window);
    case WM_PALETTECHANGED:
        RemapAfterPaletteChange(window, reinterpret_cast<HWND>(wParam));
        break;
    case WM_DESTROY:
        FreeSplashImage();
        PostQuitMessage(0);
        break;
    case WM_SIZE:
        RefreshScrollRanges(window);
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        HandleSplashKey(window, message, wParam);
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        HandleSplashScroll(window, message, wParam);
        break;
    case WM_RENDERFORMAT: {
        HANDLE data = RenderForClipboard(UINT(wParam));
        if (data) SetClipboardData(UINT(wParam), data);
        break;
    }
    case WM_RENDERALLFORMATS:
        SendMessageA(window, WM_RENDERFORMAT, CF_DIB, 0);
        SendMessageA(window, WM_RENDERFORMAT, CF_BITMAP, 0);
        SendMessageA(window, WM_RENDERFORMAT, CF_PALETTE, 0);
        break;
    case WM_PALETTEISCHANGING:
    case WM_COMMAND:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        break;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return CallWindowProcA(SplashWindow.previousProc, window, message, wParam, lParam);
}

// ---- painting ----

bool BlitDeviceBitmap(HDC dc, HBITMAP bitmap) {
    BITMAP info;
    if (!GetObjectA(bitmap, sizeof info, &info)) return false;
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) return false;
    HGDIOBJ previous = SelectObject(memory, bitmap);
    bool copied = BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
    return copied;
}

bool BlitImageBlock(HDC dc, int width, int height, HGLOBAL imageBlock) {
    InfoHeader header;
    if (!GetHeaderCopy(imageBlock, &header)) return false;
    uint8_t* block = static_cast<uint8_t*>(GlobalLock(imageBlock));
    int lines = SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height),
                                  block + INFO_HEADER_BYTES + ColorTableBytes(header),
                                  reinterpret_cast<BITMAPINFO*>(block), DIB_RGB_COLORS);
    GlobalUnlock(imageBlock);
    return lines != 0;
}

void PaintSplash(HWND window, HDC dc, int x, int y) {
    SetWindowOrgEx(dc, x, y, nullptr);
    SetBkMode(dc, TRANSPARENT);
    if (SplashImage.imageLoaded) {
        HPALETTE previous = SelectPalette(dc, SplashImage.palette, FALSE);
        RealizePalette(dc);
        InfoHeader header;
        if (SplashImage.deviceBitmap) {
            BlitDeviceBitmap(dc, SplashImage.deviceBitmap);
        } else if (SplashImage.imageBlock && GetHeaderCopy(SplashImage.imageBlock, &header)) {
            BlitImageBlock(dc, header.biWidth, int(ImageRows(header)), SplashImage.imageBlock);
        } else if (SplashImage.imageFileName[0] != '\0') {
            PaintBandsFromFile(window, dc);
        }
        SelectPalette(dc, previous, FALSE);
    }
    DrawSelectionMark(dc);
}

// The three things a band needs; all or none are held.
struct BandResources {
    HGLOBAL buffer;
    HBITMAP bitmap;
    HDC memory;
};

static void ReleaseBand(BandResources* band) {
    if (band->buffer) GlobalFree(band->buffer);
    if (band->bitmap) DeleteObject(band->bitmap);
    if (band->memory) DeleteDC(band->memory);
    *band = BandResources{nullptr, nullptr, nullptr};
}

// Tries the full height first, then 20 lines less while at least 50; 0 when nothing fitted.
static int32_t AcquireBand(HDC dc, int32_t width, int32_t height, uint32_t stride,
                           BandResources* band) {
    for (int32_t rows = height; rows != 0; rows = NextBandHeight(rows)) {
        // rows x stride fits: it is at most the image's own pixel bytes.
        band->buffer = SplashAllocBlock(uint32_t(rows) * stride);
        band->bitmap = CreateCompatibleBitmap(dc, width, rows);
        band->memory = CreateCompatibleDC(dc);
        if (band->buffer && band->bitmap && band->memory) return rows;
        ReleaseBand(band);
    }
    return 0;
}

// Draws the bands in file order, reading the visible ones and seeking past the others.
static void DrawBands(HDC dc, HFILE file, uint8_t* header, const InfoHeader& image, uint32_t stride,
                      int32_t width, int32_t height, int32_t bandRows, const BandResources& band) {
    uint8_t* rows = static_cast<uint8_t*>(GlobalLock(band.buffer));
    HPALETTE previousMemoryPalette = SelectPalette(band.memory, SplashImage.palette, FALSE);
    _llseek(file, LONG(SplashImage.bitsOffset), FILE_BEGIN);
    HPALETTE previousPalette = SelectPalette(dc, SplashImage.palette, FALSE);
    RealizePalette(dc);
    ImageReader reader = ImageFileReader(file);
    UINT colorUse = SplashImage.paletteIndexMode ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    BandWalk walk{height, bandRows, IsTopDown(image), 0};
    int32_t top, count;
    while (NextBand(&walk, &top, &count)) {
        uint32_t bytes = uint32_t(count) * stride;
        RECT area = {0, top, width, top + count};
        if (!RectVisible(dc, &area)) {
            _llseek(file, LONG(bytes), FILE_CURRENT);
            continue;
        }
        ReadInChunks(reader, rows, bytes);
        WriteLe32(header + 8, uint32_t(IsTopDown(image) ? -count : count));
        int lines = SetDIBits(band.memory, band.bitmap, 0, UINT(count), rows,
                              reinterpret_cast<BITMAPINFO*>(header), colorUse);
        if (LOWORD(lines) != count) {
            ShowWarning(SCANS_WARNING);
            break;
        }
        HGDIOBJ previousBitmap = SelectObject(band.memory, band.bitmap);
        bool copied = BitBlt(dc, 0, top, width, count, band.memory, 0, 0, SRCCOPY);
        SelectObject(band.memory, previousBitmap);
        if (!copied) {
            ShowWarning(BLIT_WARNING);
            break;
        }
        WriteLe32(header + 8, uint32_t(image.biHeight));
    }
    WriteLe32(header + 8, uint32_t(image.biHeight));
    SelectPalette(dc, previousPalette, FALSE);
    SelectPalette(band.memory, previousMemoryPalette, FALSE);
    GlobalUnlock(band.buffer);
}

void PaintBandsFromFile(HWND window, HDC dc) {
    HFILE file = OpenImageFile(SplashImage.imageFileName);
    if (file == HFILE_ERROR) return;
    InfoHeader image;
    uint32_t stride = 0;
    if (GetHeaderCopy(SplashImage.headerBlock, &image) && RowStride(image, &stride)) {
        uint8_t* header = static_cast<uint8_t*>(GlobalLock(SplashImage.headerBlock));
        int32_t width = int32_t(uint32_t(image.biWidth) & 0xFFFF);
        int32_t height = int32_t(ImageRows(image) & 0xFFFF);
        BandResources band = {nullptr, nullptr, nullptr};
        int32_t bandRows = AcquireBand(dc, width, height, stride, &band);
        if (bandRows == 0) {
            if (GetFocus() == window) {
                ShowWarning(NO_MEMORY_WARNING);
                ValidateRect(window, nullptr); // not asked to paint again
            } else {
                MessageBeep(0);
            }
        } else {
            DrawBands(dc, file, header, image, stride, width, height, bandRows, band);
            ReleaseBand(&band);
        }
        GlobalUnlock(SplashImage.headerBlock);
    }
    _lclose(file);
}

int ShowWarning(const char* format, ...) {
    char text[WARNING_CHARS + 1];
    va_list args;
    va_start(args, format);
    PlatformFormatV(text, sizeof text, format, args);
    va_end(args);
    MessageBoxA(nullptr, text, nullptr, MB_ICONEXCLAMATION | MB_OK);
    return 0;
}

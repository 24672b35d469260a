// Win32 viewer periphery of the splash window: keys and scrolling, scroll ranges, the selection
// mark, and rendering the image for the clipboard with the duplicate/cut/convert helpers.
#include "splash/win32/splash_viewer.h"

#include "splash/viewer.h"

#include <cstdlib>
#include <cstring>

ScrollExtentState ScrollExtent = {0, 0};
static int scrollRefreshDepth = 0;

static ViewRect ToViewRect(const RECT& rect) {
    return ViewRect{rect.left, rect.top, rect.right, rect.bottom};
}

// ---- keys and scrolling ----

void HandleSplashKey(HWND window, UINT message, WPARAM virtualKey) {
    KeyScroll scroll = KeyToScroll(uint32_t(virtualKey), message == WM_KEYDOWN);
    if (scroll.scrolls)
        PostMessageA(window, scroll.vertical ? WM_VSCROLL : WM_HSCROLL, scroll.request, 0);
}

void HandleSplashScroll(HWND window, UINT message, WPARAM request) {
    bool horizontal = message == WM_HSCROLL;
    int bar = horizontal ? SB_HORZ : SB_VERT;
    RECT client;
    GetClientRect(window, &client);
    int page = horizontal ? client.right : client.bottom;
    int minimum = 0, maximum = 0;
    GetScrollRange(window, bar, &minimum, &maximum);
    int current = GetScrollPos(window, bar);
    int delta = ScrollDelta(LOWORD(request), page, HIWORD(request), current);
    int position = ScrolledPosition(current, delta, minimum, maximum);
    if (position == current) return;
    if (horizontal)
        ScrollWindow(window, current - position, 0, nullptr, nullptr);
    else
        ScrollWindow(window, 0, current - position, nullptr, nullptr);
    SetScrollPos(window, bar, position, TRUE);
}

void FullClientRect(HWND window, RECT* rect) {
    GetClientRect(window, rect);
    LONG style = GetWindowLongA(window, GWL_STYLE);
    ViewRect full =
        FullClientRect(ToViewRect(*rect), (style & WS_HSCROLL) != 0, (style & WS_VSCROLL) != 0,
                       GetSystemMetrics(SM_CYHSCROLL), GetSystemMetrics(SM_CXVSCROLL));
    *rect = RECT{full.left, full.top, full.right, full.bottom};
}

void RefreshScrollRanges(HWND window) {
    // Changing a range can resize the client area and send WM_SIZE back here.
    if (scrollRefreshDepth != 0) return;
    ++scrollRefreshDepth;
    RECT rect;
    FullClientRect(window, &rect);
    for (int pass = 0; pass < 2; ++pass) {
        int verticalMaximum = ScrollMaximum(ScrollExtent.height, rect.bottom);
        int horizontalMaximum = ScrollMaximum(ScrollExtent.width, rect.right);
        if (GetScrollPos(window, SB_VERT) > verticalMaximum ||
            GetScrollPos(window, SB_HORZ) > horizontalMaximum)
            InvalidateRect(window, nullptr, TRUE);
        SetScrollRange(window, SB_VERT, 0, verticalMaximum, TRUE);
        SetScrollRange(window, SB_HORZ, 0, horizontalMaximum, TRUE);
        GetClientRect(window, &rect);
    }
    --scrollRefreshDepth;
}

// ---- the selection mark ----

void DrawSelectionMark(HDC dc) {
    ViewRect selection = ToViewRect(SplashImage.selection);
    if (ViewRectEmpty(selection)) return;
    ViewRect lines[4];
    SelectionFrameLines(selection, lines);
    for (const ViewRect& line : lines)
        PatBlt(dc, line.left, line.top, line.right - line.left, line.bottom - line.top, DSTINVERT);
    char text[SELECTION_LABEL_CHARS];
    SelectionLabel(selection, text, sizeof text);
    int length = static_cast<int>(strlen(text));
    SIZE size;
    if (!GetTextExtentPoint32A(dc, text, length, &size)) return;
    int32_t x, y;
    SelectionLabelOrigin(selection, size.cx, size.cy, &x, &y);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP glyphs = CreateBitmap(size.cx, size.cy, 1, 1, nullptr);
    if (memory && glyphs) {
        // White glyphs on black: SRCINVERT then inverts only the pixels under the glyphs.
        HGDIOBJ previous = SelectObject(memory, glyphs);
        SetTextColor(memory, RGB(255, 255, 255));
        SetBkColor(memory, RGB(0, 0, 0));
        RECT area = {0, 0, size.cx, size.cy};
        ExtTextOutA(memory, 0, 0, ETO_OPAQUE, &area, text, UINT(length), nullptr);
        BitBlt(dc, x, y, size.cx, size.cy, memory, 0, 0, SRCINVERT);
        SelectObject(memory, previous);
    }
    if (glyphs) DeleteObject(glyphs);
    if (memory) DeleteDC(memory);
}

// ---- clipboard rendering ----

static bool SelectionEmpty() {
    return ViewRectEmpty(ToViewRect(SplashImage.selection));
}

static HBITMAP RenderBitmap() {
    if (SplashImage.deviceBitmap) {
        if (SelectionEmpty()) return DuplicateBitmap(SplashImage.deviceBitmap);
        return CutBitmapRect(SplashImage.deviceBitmap, SplashImage.selection);
    }
    if (!SplashImage.imageBlock && SplashImage.imageFileName[0] != '\0')
        SplashImage.imageBlock = LoadImageBlock(SplashImage.imageFileName);
    if (!SplashImage.imageBlock) return nullptr;
    HBITMAP made = MakeDeviceBitmap(SplashImage.imageBlock, SplashImage.palette);
    if (made == nullptr || SelectionEmpty()) return made;
    HBITMAP cut = CutBitmapRect(made, SplashImage.selection);
    DeleteObject(made);
    return cut;
}

static HANDLE RenderImageBlock() {
    if (!SelectionEmpty()) {
        HBITMAP bitmap = RenderBitmap();
        HGLOBAL block = ImageBlockFromBitmap(bitmap, 0, 0, SplashImage.palette);
        if (bitmap) DeleteObject(bitmap);
        return block;
    }
    if (SplashImage.imageBlock) return DuplicateBlock(SplashImage.imageBlock);
    if (SplashImage.deviceBitmap)
        return ImageBlockFromBitmap(SplashImage.deviceBitmap, 0, 0, SplashImage.palette);
    if (SplashImage.imageFileName[0] != '\0') return LoadImageBlock(SplashImage.imageFileName);
    return nullptr;
}

HANDLE RenderForClipboard(UINT format) {
    if (!SplashImage.imageLoaded) return nullptr;
    switch (format) {
    case CF_BITMAP:
        return RenderBitmap();
    case CF_DIB:
        return RenderImageBlock();
    case CF_PALETTE:
        return SplashImage.palette ? DuplicatePalette(SplashImage.palette) : nullptr;
    default:
        return nullptr;
    }
}

HGLOBAL DuplicateBlock(HGLOBAL block) {
    SIZE_T bytes = GlobalSize(block);
    HGLOBAL copy = SplashAllocBlock(uint32_t(bytes));
    if (copy == nullptr) return nullptr;
    const uint8_t* from = static_cast<const uint8_t*>(GlobalLock(block));
    uint8_t* to = static_cast<uint8_t*>(GlobalLock(copy));
    for (SIZE_T i = 0; i < bytes; ++i) to[i] = from[i];
    GlobalUnlock(copy);
    GlobalUnlock(block);
    return copy;
}

HPALETTE DuplicatePalette(HPALETTE palette) {
    WORD count = 0;
    if (!GetObjectA(palette, sizeof count, &count) || count == 0) return nullptr;
    LOGPALETTE* record =
        static_cast<LOGPALETTE*>(calloc(1, sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY)));
    if (record == nullptr) return nullptr;
    record->palVersion = PALETTE_VERSION;
    record->palNumEntries = count;
    GetPaletteEntries(palette, 0, count, record->palPalEntry);
    HPALETTE copy = CreatePalette(record);
    free(record);
    return copy;
}

HBITMAP DuplicateBitmap(HBITMAP bitmap) {
    BITMAP info;
    if (!GetObjectA(bitmap, sizeof info, &info)) return nullptr;
    return CutBitmapRect(bitmap, RECT{0, 0, info.bmWidth, info.bmHeight});
}

HBITMAP CutBitmapRect(HBITMAP bitmap, const RECT& rect) {
    BITMAP info;
    if (!GetObjectA(bitmap, sizeof info, &info)) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    HBITMAP cut = CreateBitmap(width, height, info.bmPlanes, info.bmBitsPixel, nullptr);
    if (cut) {
        HGDIOBJ previousSource = SelectObject(source, bitmap);
        HGDIOBJ previousTarget = SelectObject(target, cut);
        BitBlt(target, 0, 0, width, height, source, rect.left, rect.top, SRCCOPY);
        SelectObject(source, previousSource);
        SelectObject(target, previousTarget);
    }
    ReleaseDC(nullptr, screen);
    DeleteDC(source);
    DeleteDC(target);
    return cut;
}

HGLOBAL ImageBlockFromBitmap(HBITMAP bitmap, uint32_t compression, uint16_t bitCount,
                             HPALETTE palette) {
    BITMAP info;
    if (bitmap == nullptr || !GetObjectA(bitmap, sizeof info, &info)) return nullptr;
    if (palette == nullptr) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    if (bitCount == 0) bitCount = uint16_t(info.bmPlanes * info.bmBitsPixel);
    InfoHeader header{};
    header.biSize = INFO_HEADER_BYTES;
    header.biWidth = info.bmWidth;
    header.biHeight = info.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = compression;
    uint32_t tableBytes = ColorTableBytes(header);
    HDC screen = GetDC(nullptr);
    HPALETTE previous = SelectPalette(screen, palette, FALSE);
    RealizePalette(screen);
    HGLOBAL block = SplashAllocBlock(INFO_HEADER_BYTES + tableBytes);
    bool made = false;
    if (block) {
        uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
        EncodeInfoHeader(header, bytes);
        // Without a destination, GetDIBits fills in the header and the colour table only.
        bool described = GetDIBits(screen, bitmap, 0, UINT(info.bmHeight), nullptr,
                                   reinterpret_cast<BITMAPINFO*>(bytes), DIB_RGB_COLORS) != 0;
        header = DecodeInfoHeader(bytes);
        GlobalUnlock(block);
        uint32_t size = 0;
        if (described && header.biSizeImage == 0 && PixelBytes(header, &size)) {
            // Three halves of a size that does not fit 32 bits leave it unknown (0).
            if (compression != 0) size = size > 0xAAAAAAAAu ? 0 : size + size / 2;
            header.biSizeImage = size;
        }
        uint32_t headBytes = INFO_HEADER_BYTES + tableBytes;
        HGLOBAL grown = nullptr;
        if (described && header.biSizeImage != 0 && header.biSizeImage <= 0xFFFFFFFFu - headBytes)
            grown = SplashGrowBlock(block, headBytes + header.biSizeImage);
        if (grown) {
            block = grown;
            bytes = static_cast<uint8_t*>(GlobalLock(block));
            EncodeInfoHeader(header, bytes);
            made = GetDIBits(screen, bitmap, 0, UINT(info.bmHeight),
                             bytes + INFO_HEADER_BYTES + tableBytes,
                             reinterpret_cast<BITMAPINFO*>(bytes), DIB_RGB_COLORS) != 0;
            GlobalUnlock(block);
        }
        if (!made) {
            GlobalFree(block);
            block = nullptr;
        }
    }
    SelectPalette(screen, previous, FALSE);
    ReleaseDC(nullptr, screen);
    return block;
}

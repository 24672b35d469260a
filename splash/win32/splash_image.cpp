// Win32 splash image: loads "flash.bmp" through splash/load's sequence into movable blocks with its
// palette and a device bitmap, and frees them; the window paints it, the viewer copies it.
#include "splash/win32/splash_image.h"

#include "library/record_rules.h"
#include "splash/load.h"

#include <cstring>

// Named after the splash file until a load names its own; built at compile time, so no code.
static constexpr SplashImageState NamedAfterSplashFile() {
    SplashImageState image{};
    for (size_t i = 0; i < sizeof SPLASH_NAME; ++i) image.imageFileName[i] = SPLASH_NAME[i];
    return image;
}
constinit SplashImageState SplashImage = NamedAfterSplashFile();

static SplashBlockHook blockHook = nullptr;

void SplashSetBlockHook(SplashBlockHook hook) {
    blockHook = hook;
}

HGLOBAL SplashAllocBlock(uint32_t bytes) {
    if (blockHook && !blockHook(bytes)) return nullptr;
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
}

HGLOBAL SplashGrowBlock(HGLOBAL block, uint32_t bytes) {
    if (blockHook && !blockHook(bytes)) return nullptr;
    return GlobalReAlloc(block, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
}

// ---- the target's side of the load sequence: plain file calls, movable blocks, GDI ----

// The reader's context is the file's handle itself.
static HFILE FileOf(void* context) {
    return HFILE(reinterpret_cast<intptr_t>(context));
}

static uint32_t ReadFromFile(void* context, void* buffer, uint32_t count) {
    UINT done = _lread(FileOf(context), buffer, count);
    return done == UINT(HFILE_ERROR) ? 0 : done; // HFILE_ERROR is a count of all ones
}

static bool SeekFile(void* context, uint32_t position) {
    return _llseek(FileOf(context), LONG(position), FILE_BEGIN) == LONG(position);
}

static uint32_t TellFile(void* context) {
    return uint32_t(_llseek(FileOf(context), 0, FILE_CURRENT));
}

HFILE OpenImageFile(const char* path) {
    // OpenFile keeps the path in a 128-character record and refuses a longer one, which a setup
    // in a deep folder has; _lopen opens a path the same way without that limit. A bare name
    // still goes through OpenFile's search.
    if (strpbrk(path, "\\/:")) return _lopen(path, OF_READ);
    OFSTRUCT info;
    return OpenFile(path, &info, OF_READ);
}

ImageReader ImageFileReader(HFILE file) {
    return ImageReader{reinterpret_cast<void*>(intptr_t(file)), ReadFromFile, SeekFile, TellFile};
}

static bool OpenImage(void*, const char* path, ImageReader* reader) {
    HFILE file = OpenImageFile(path);
    *reader = ImageFileReader(file);
    return file != HFILE_ERROR;
}

static void CloseImage(const ImageReader& reader) {
    _lclose(FileOf(reader.context));
}

static void FreeBlock(void* block) {
    GlobalFree(block);
}

static uint8_t* LockBlock(void* block) {
    return static_cast<uint8_t*>(GlobalLock(block));
}

static void UnlockBlock(void* block) {
    GlobalUnlock(block);
}

// The record is laid out as LOGPALETTE: two WORDs, then PALETTEENTRY's four bytes per entry.
static bool CreateImagePalette(const uint8_t* record) {
    SplashImage.palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(record));
    return SplashImage.palette != nullptr;
}

static bool MakeImageBitmap(void* imageBlock, const InfoHeader&) {
    SplashImage.deviceBitmap = MakeDeviceBitmap(imageBlock, SplashImage.palette);
    return SplashImage.deviceBitmap != nullptr;
}

static const SplashTarget WIN32_TARGET = {
    nullptr,   OpenImage, CloseImage,  SplashAllocBlock,   SplashGrowBlock,
    FreeBlock, LockBlock, UnlockBlock, CreateImagePalette, MakeImageBitmap};

bool GetHeaderCopy(HGLOBAL block, InfoHeader* header) {
    if (block == nullptr) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    bool copied = HeaderCopyFromBytes(bytes, uint32_t(GlobalSize(block)), header);
    GlobalUnlock(block);
    return copied;
}

HGLOBAL LoadImageBlock(const char* fileName) {
    bool complete;
    return LoadImageBlock(WIN32_TARGET, fileName, &complete);
}

HBITMAP MakeDeviceBitmap(HGLOBAL imageBlock, HPALETTE palette) {
    HCURSOR previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    InfoHeader header;
    HBITMAP bitmap = nullptr;
    if (GetHeaderCopy(imageBlock, &header)) {
        uint8_t* block = static_cast<uint8_t*>(GlobalLock(imageBlock));
        HDC screen = GetDC(nullptr);
        HPALETTE previousPalette = nullptr;
        if (palette) {
            previousPalette = SelectPalette(screen, palette, FALSE);
            RealizePalette(screen);
        }
        bitmap = CreateDIBitmap(screen, reinterpret_cast<BITMAPINFOHEADER*>(block), CBM_INIT,
                                block + INFO_HEADER_BYTES + ColorTableBytes(header),
                                reinterpret_cast<BITMAPINFO*>(block), DIB_RGB_COLORS);
        if (palette) SelectPalette(screen, previousPalette, FALSE);
        ReleaseDC(nullptr, screen);
        GlobalUnlock(imageBlock);
    }
    SetCursor(previousCursor);
    return bitmap;
}

void LoadSplashImage(const char* path) {
    // The band path reopens this very file. A name too long to keep opens nothing there, rather
    // than another file.
    size_t length = strlen(path);
    SplashImage.imageFileName[0] = '\0';
    if (length < sizeof SplashImage.imageFileName)
        memcpy(SplashImage.imageFileName, path, length + 1);
    ReportSplashFailure(LoadSplashSequence(WIN32_TARGET, path, &SplashImage), path);
}

void FreeSplashImage() {
    if (SplashImage.palette) DeleteObject(SplashImage.palette);
    if (SplashImage.deviceBitmap) DeleteObject(SplashImage.deviceBitmap);
    if (SplashImage.imageBlock) GlobalFree(SplashImage.imageBlock);
    if (SplashImage.headerBlock && SplashImage.headerBlock != SplashImage.imageBlock)
        GlobalFree(SplashImage.headerBlock);
    SplashImage.palette = nullptr;
    SplashImage.deviceBitmap = nullptr;
    SplashImage.imageBlock = nullptr;
    SplashImage.headerBlock = nullptr;
    SplashImage.imageLoaded = false;
    SplashImage.paletteIndexMode = false;
    SplashImage.selection = RECT{};
}

void FreeSplashImageBlock() {
    if (SplashImage.imageBlock) GlobalFree(SplashImage.imageBlock);
    SplashImage.imageBlock = nullptr;
}

// posix stand-in for the splash window: the bitmap goes through the same load sequence and fails
// with the same messages, but there is no screen to show it on.
#include "platform/platform.h"
#include "splash/load.h"
#include "splash/splash.h"

namespace {

struct PosixSplash {
    bool shown;
    SplashLoad load;
};
PosixSplash splash;

// The reader's context is the file's handle itself.
FileHandle FileOf(void* context) {
    return FileHandle(reinterpret_cast<intptr_t>(context));
}
uint32_t ReadFromHandle(void* context, void* buffer, uint32_t count) {
    uint32_t done = 0;
    PlatformReadFile(FileOf(context), buffer, count, &done);
    return done;
}
bool SeekHandle(void* context, uint32_t position) {
    return PlatformSeekFile(FileOf(context), position, 0) == position;
}
uint32_t TellHandle(void* context) {
    return PlatformSeekFile(FileOf(context), 0, 1);
}

bool OpenImage(void*, const char* path, ImageReader* reader) {
    FileHandle file = PlatformOpenFile(path, ACCESS_READ, false);
    *reader = ImageReader{reinterpret_cast<void*>(file), ReadFromHandle, SeekHandle, TellHandle};
    return file != NO_FILE;
}
void CloseImage(const ImageReader& reader) {
    PlatformCloseFile(FileOf(reader.context));
}

// No palette device here: a palette that could be made counts as made.
bool CreatePalette(const uint8_t*) {
    return true;
}
// Nor a screen: a bitmap counts as made when the platform's bitmap call would take the image.
bool MakeDeviceBitmap(void*, const InfoHeader& header) {
    return BitmapCallDraws(header);
}

const SplashTarget POSIX_TARGET = {nullptr,       OpenImage,       CloseImage,    HeapAllocBlock,
                                   HeapGrowBlock, HeapFreeBlock,   HeapLockBlock, HeapUnlockBlock,
                                   CreatePalette, MakeDeviceBitmap};

} // namespace

void ShowSplash(const char* path, void*) {
    ReportSplashFailure(LoadSplashSequence(POSIX_TARGET, path, &splash.load), path);
    splash.shown = true;
}

void CloseSplash() {
    if (!splash.shown) return;
    FreeSplashLoad(POSIX_TARGET, &splash.load);
    splash.load.imageLoaded = false;
}

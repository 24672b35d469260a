// Shows a splash and holds it for a screenshot from outside, as the loader would show it: no
// message pumping while it is up.
//   splash_hold write PATH BITS      writes a 200x100 test image of four coloured quadrants
//   splash_hold show PATH READY DONE shows PATH, creates READY, waits (at most 60 s) for DONE
#include "platform/platform.h"
#include "splash/splash.h"
#include "tests/native/splash/bitmap_writer.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

const uint32_t QUADRANT_COLORS[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

int Write(const char* path, uint16_t bitCount) {
    const int32_t width = 200, height = 100;
    auto quadrant = [](int32_t x, int32_t y) { return uint32_t(x >= 100) + 2 * uint32_t(y >= 50); };
    bitmap_writer::TestBitmap picture;
    picture.width = width;
    picture.height = height;
    picture.bitCount = bitCount;
    if (bitCount == 24) {
        picture.pixels = bitmap_writer::TrueColorPixels(
            width, height, [&](int32_t x, int32_t y) { return QUADRANT_COLORS[quadrant(x, y)]; });
    } else {
        for (uint32_t i = 0; i < (1u << bitCount); ++i)
            picture.colors.push_back(i < 4 ? QUADRANT_COLORS[i] : 0x808080);
        picture.pixels = bitmap_writer::IndexedPixels(width, height, bitCount, quadrant);
    }
    return bitmap_writer::SaveFile(path, bitmap_writer::WriteBitmap(picture)) ? 0 : 2;
}

int Show(const char* path, const char* ready, const char* done) {
    PlatformCreateMainWindow(GetModuleHandleA(nullptr));
    PlatformScreenSize(&ScreenWidth, &ScreenHeight);
    ShowSplash(path, GetModuleHandleA(nullptr));
    HANDLE marker = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(marker);
    for (int waited = 0; waited < 600 && GetFileAttributesA(done) == INVALID_FILE_ATTRIBUTES;
         ++waited)
        Sleep(100);
    CloseSplash();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "write") == 0) return Write(argv[2], uint16_t(atoi(argv[3])));
    if (argc == 5 && strcmp(argv[1], "show") == 0) return Show(argv[2], argv[3], argv[4]);
    return 2;
}

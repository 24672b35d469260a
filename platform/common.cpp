// The parts of the platform layer that are the same on every platform, built on the rest.
#include "platform/platform.h"

uint32_t PlatformFormat(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t length = PlatformFormatV(buffer, size, format, args);
    va_end(args);
    return length;
}

static FatalHandler fatalHandler = nullptr;

void PlatformSetFatalHandler(FatalHandler handler) {
    fatalHandler = handler;
}

void PlatformFatalBox(const char* text, const char* caption, uint32_t style,
                      bool destroyMainWindow) {
    if (fatalHandler) fatalHandler(caption, text, 1);
    PlatformMessageBox(text, caption, style);
    if (destroyMainWindow) PlatformDestroyMainWindow();
    PlatformExit(1);
}

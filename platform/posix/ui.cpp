// posix (Linux) stand-ins for the user interface behind platform.h: there are no windows, and a
// "message box" writes its caption and text to standard error.
#include "platform/platform.h"

#include <cstdio>

static bool mainWindowExists = false;

void PlatformCreateMainWindow(void*) {
    mainWindowExists = true;
}
void PlatformDestroyMainWindow() {
    mainWindowExists = false;
}
void* PlatformMainWindow() {
    return mainWindowExists ? &mainWindowExists : nullptr;
}

void PlatformScreenSize(int32_t* width, int32_t* height) {
    *width = 1024;
    *height = 768;
}

void PlatformSuppressCriticalErrorBoxes() {}

void PlatformMessageBox(const char* text, const char* caption, uint32_t) {
    fprintf(stderr, "%s\n%s\n", caption, text);
    fflush(stderr);
}

// Ends through one of the fatal paths, chosen by its argument, so that the harness can check
// the real boxes: their captions, their exact texts and the exit status.
#include "platform/platform.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

#include <cstdlib>
#include <cstring>

static void* NoMemory(size_t, size_t) {
    return nullptr;
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "before-window") == 0)
        FatalError("%sOnly one instance of this program may be run.", ERROR_PREFIX);
    PlatformCreateMainWindow(nullptr);
    if (strcmp(mode, "error") == 0)
        FatalError("%sDrive %c: only has %luK bytes free.  At least %luK bytes are needed.",
                   ERROR_PREFIX, 'c', 555u, 556u);
    if (strcmp(mode, "percent") == 0) FatalError("%s", "100% sure: %s %d");
    if (strcmp(mode, "code") == 0) FatalErrorCode(atoi(argc > 2 ? argv[2] : "500"), 2);
    if (strcmp(mode, "long") == 0) {
        static char longText[2000];
        memset(longText, 'x', sizeof longText - 1);
        FatalError("%s%s", ERROR_PREFIX, longText);
    }
    void* block = nullptr;
    if (strcmp(mode, "too-large") == 0) EMemCalloc(&block, 1, 65535, "probe");
    if (strcmp(mode, "out-of-memory") == 0) {
        MemorySetRawAllocator(NoMemory);
        EMemCalloc(&block, 1, 16384,
                   "Insufficient memory to run this program.  Please ensure that you have at "
                   "least 1500K of free RAM under Windows.");
    }
    return 0;
}

// The single way of failing: one modal "Ostrel Error" box owned by the hidden main
// window, then the window is destroyed and the process exits with status 1.
#include "runtime/fatal.h"

#include "platform/platform.h"

#include <cstring>

const char ERROR_PREFIX[] = "Ostrel Error: Unable to complete the installation process.  ";
const char FATAL_CAPTION[] = "Ostrel Error";
const char GENERIC_FATAL_TEXT[] = "Fatal error in Ostrel: Unable to complete installation";

static const char CUT_MARK[] = "...";

void FormatFatalMessage(char* buffer, const char* format, va_list args) {
    // The formatter writes at most 1024 characters; a message longer than the 999 that the
    // buffer holds keeps its beginning, and its end becomes "..." so that the cut shows.
    char full[1025];
    uint32_t length = PlatformFormatV(full, sizeof full, format, args);
    if (length > FATAL_MESSAGE_CHARS) {
        length = FATAL_MESSAGE_CHARS - (sizeof CUT_MARK - 1);
        memcpy(full + length, CUT_MARK, sizeof CUT_MARK);
        length = FATAL_MESSAGE_CHARS;
    }
    memcpy(buffer, full, length);
    buffer[length] = 0;
}

void FatalError(const char* format, ...) {
    char message[FATAL_MESSAGE_CHARS + 1];
    va_list args;
    va_start(args, format);
    FormatFatalMessage(message, format, args);
    va_end(args);
    PlatformFatalBox(message, FATAL_CAPTION, BOX_ICON_ERROR, true);
}

// Shown as it stands: a text is never read as a format.
void FatalErrorText(const char* text) {
    FatalError("%s", text);
}

const char* FatalErrorCode(int32_t, ...) {
    // The number only tells the engine's reports apart in the code; the user sees one text.
    FatalErrorText(GENERIC_FATAL_TEXT);
}

void DefaultEngineCallback(const char*) {
    FatalErrorCode(500, FATAL_LIST_END);
}

// The variadic form of the platform's formatter, the same on every platform.
#include "platform/platform.h"

uint32_t PlatformFormat(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t length = PlatformFormatV(buffer, size, format, args);
    va_end(args);
    return length;
}

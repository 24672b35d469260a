// posix (Linux) system calls behind platform.h: a formatter with wvsprintfA's rules, the
// environment, the program's own path, process start and exit.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

// Output that never runs past its buffer: extra characters are dropped.
struct Output {
    char* buffer;
    uint32_t limit; // characters, without the terminator
    uint32_t length = 0;
    void Put(char c) {
        if (length < limit) buffer[length++] = c;
    }
};

void PutPadded(Output& out, const char* text, uint32_t length, uint32_t width, bool left,
               char pad) {
    if (!left)
        for (uint32_t i = length; i < width; ++i) out.Put(pad);
    for (uint32_t i = 0; i < length; ++i) out.Put(text[i]);
    if (left)
        for (uint32_t i = length; i < width; ++i) out.Put(' ');
}

} // namespace

uint32_t PlatformFormatV(char* buffer, uint32_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    Output out{buffer, size - 1 < 1024 ? size - 1 : 1024};
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        const char* start = p++;
        bool left = false, zero = false, alternate = false;
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        uint32_t width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<uint32_t>(*p++ - '0');
        int precision = -1;
        if (*p == '.') {
            precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p) precision = precision * 10 + (*p - '0');
        }
        bool half = false;
        if (*p == 'l')
            ++p; // long is 32 bits, as on the 32-bit platform
        else if (*p == 'h') {
            half = true;
            ++p;
        }
        char digits[16];
        uint32_t length = 0;
        switch (*p) {
        case '%':
            out.Put('%');
            break;
        case 'c':
        case 'C': {
            char c = static_cast<char>(va_arg(args, int));
            PutPadded(out, &c, 1, width, left, ' ');
            break;
        }
        case 's':
        case 'S': {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            uint32_t n = static_cast<uint32_t>(strlen(text));
            if (precision >= 0 && n > static_cast<uint32_t>(precision))
                n = static_cast<uint32_t>(precision);
            PutPadded(out, text, n, width, left, ' ');
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            uint32_t value = va_arg(args, uint32_t);
            if (half) value &= 0xFFFF;
            bool negative = false;
            if (*p == 'd' || *p == 'i') {
                int32_t s = half ? static_cast<int16_t>(value) : static_cast<int32_t>(value);
                negative = s < 0;
                value = negative ? 0u - static_cast<uint32_t>(s) : static_cast<uint32_t>(s);
            }
            uint32_t base = (*p == 'x' || *p == 'X') ? 16 : 10;
            const char* set = *p == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            char reversed[16];
            uint32_t n = 0;
            do {
                reversed[n++] = set[value % base];
                value /= base;
            } while (value);
            if (negative) digits[length++] = '-';
            if (alternate && base == 16) {
                digits[length++] = '0';
                digits[length++] = *p;
            }
            while (n) digits[length++] = reversed[--n];
            PutPadded(out, digits, length, width, left, zero && !left ? '0' : ' ');
            break;
        }
        default:
            // Not a directive wsprintf knows: it stands as written.
            for (const char* q = start; q <= p && *q; ++q) out.Put(*q);
            if (!*p) --p;
        }
    }
    buffer[out.length] = 0;
    return out.length;
}

const char* PlatformGetEnv(const char* name) {
    return getenv(name);
}

uint32_t PlatformModulePath(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    ssize_t length = readlink("/proc/self/exe", buffer, size - 1);
    if (length <= 0) return 0;
    buffer[length] = 0;
    return static_cast<uint32_t>(length);
}

bool PlatformStartProcess(const char* application, char* commandLine) {
    // No shell: the command line is split at blanks into the arguments after the program.
    char* argv[64];
    int argc = 0;
    argv[argc++] = const_cast<char*>(application);
    char* words = commandLine;
    char* word = strtok(words, " ");
    if (word) word = strtok(nullptr, " "); // the first word names the program
    while (word && argc < 63) {
        argv[argc++] = word;
        word = strtok(nullptr, " ");
    }
    argv[argc] = nullptr;
    pid_t pid;
    return posix_spawn(&pid, application, nullptr, nullptr, argv, environ) == 0;
}

void PlatformExit(int status) {
    exit(status);
}

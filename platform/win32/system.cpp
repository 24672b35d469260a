// Win32 system calls behind platform.h: wvsprintfA, the environment, the module path, process
// start and exit.
#include "platform/platform.h"

#include <stdlib.h>
#include <windows.h>

uint32_t PlatformFormatV(char* buffer, uint32_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    // wvsprintfA writes at most 1024 characters and a terminator, whatever the buffer: format
    // into one of that size, then keep what fits.
    char full[1025];
    int length = wvsprintfA(full, format, args);
    if (length < 0) length = 0;
    if (length > 1024) length = 1024;
    uint32_t kept =
        static_cast<uint32_t>(length) < size - 1 ? static_cast<uint32_t>(length) : size - 1;
    CopyMemory(buffer, full, kept);
    buffer[kept] = 0;
    return kept;
}

// Straight from the process's environment block: the loader starts at its own entry point, and
// msvcrt's getenv reads a table that only the C runtime's start-up is documented to fill.
const char* PlatformGetEnv(const char* name) {
    static char value[32768]; // the longest value the system allows, and its terminator
    // An empty value also gives 0; only a missing variable sets this error.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    if (length == 0 || length >= sizeof value) value[0] = 0;
    return value;
}

uint32_t PlatformModulePath(char* buffer, uint32_t size) {
    // GetModuleFileNameA gives the length without the terminator; a full buffer means the path
    // was cut, and a cut path is no path.
    DWORD length = GetModuleFileNameA(nullptr, buffer, size);
    if (length == 0 || length >= size) return 0;
    return length;
}

bool PlatformStartProcess(const char* application, char* commandLine) {
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMAXIMIZED;
    PROCESS_INFORMATION process;
    // The handles are neither waited on nor closed: the loader's exit releases them.
    return CreateProcessA(application, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                          nullptr, nullptr, &startup, &process) == TRUE;
}

void PlatformExit(int status) {
    exit(status);
}

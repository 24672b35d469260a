// The process entry point of ostrel.exe, in place of the C runtime's start-up: the loader needs
// none of its work (no arguments vector, no static constructors, no stdio), and msvcrt.dll sets
// itself up when it is loaded. It hands WinMain the command line without the program's name.
#include <windows.h>

extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                              int showState);

// The command line after the program's name, which may be quoted and hold blanks, and the
// blanks that follow it, as the C runtime's start-up gives it to WinMain.
static char* ArgumentsOf(char* line) {
    bool quoted = false;
    while (*line != '\0' && (static_cast<unsigned char>(*line) > ' ' || quoted)) {
        if (*line == '"') quoted = !quoted;
        ++line;
    }
    while (*line != '\0' && static_cast<unsigned char>(*line) <= ' ') ++line;
    return line;
}

extern "C" [[noreturn]] void OstrelEntry() {
    STARTUPINFOA startup;
    startup.dwFlags = 0;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    // WinMain ends the process itself; the exit is for a return all the same.
    ExitProcess(static_cast<UINT>(
        WinMain(GetModuleHandleA(nullptr), nullptr, ArgumentsOf(GetCommandLineA()), show)));
}

// The packer's entry point on Win32: the arguments come as UTF-16 (wmain) and go on as UTF-8;
// output goes out as the bytes the tool writes, UTF-8 with \n line ends as on Linux, and a
// console shows them in UTF-8 for as long as the tool runs.
#include "pack/base/os/os.h"
#include "pack/base/os/win32/wide.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <vector>

namespace {

UINT consoleCodePage = 0;

void RestoreConsoleCodePage() {
    if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
}

// The last of the handlers (the first installed): the code page back, and the end that
// Windows' default gives an interrupted program. Wine's default would end it with status 0,
// as if the run had succeeded.
BOOL WINAPI EndOnConsoleEvent(DWORD) {
    RestoreConsoleCodePage();
    TerminateProcess(GetCurrentProcess(), CONTROL_C_EXIT);
    return TRUE;
}

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != FALSE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8Text(argv[i], wcslen(argv[i])));
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    // Binary: no \r is added, so that a pipe or a file gets the bytes that Linux writes.
    SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
        consoleCodePage = GetConsoleOutputCP();
        if (consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            std::atexit(RestoreConsoleCodePage);
        } else {
            consoleCodePage = 0;
        }
    }
    return PackMain(argc, pointers.data());
}

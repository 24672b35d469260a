// A sample installation engine for the demo. The loader extracts it as KORVEXEC.EXE and starts it
// with "-s SOURCE-DIR" and the setup's own command line. It writes what it received and the files
// it finds beside it to "korvane-demo.txt", which a real engine would go on to install.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char folder[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return 1;
    char* slash = strrchr(folder, '\\');
    if (!slash) return 1;
    slash[1] = 0;

    char reportPath[MAX_PATH + 32];
    snprintf(reportPath, sizeof reportPath, "%skorvane-demo.txt", folder);
    FILE* report = fopen(reportPath, "w");
    if (!report) return 1;
    fprintf(report, "command line: %s\n", GetCommandLineA());
    fprintf(report, "running in:   %s\n", folder);
    fprintf(report, "files found beside the engine:\n");

    char pattern[MAX_PATH + 4];
    snprintf(pattern, sizeof pattern, "%s*", folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            fprintf(report, "  %-14s %10lu bytes\n", found.cFileName,
                    static_cast<unsigned long>(found.nFileSizeLow));
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    fclose(report);
    return 0;
}

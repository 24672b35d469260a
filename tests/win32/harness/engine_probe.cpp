// A stand-in installation engine for the end-to-end tests: it records the command line it was
// started with, where it runs and whether the loader's splash is still up, in "engine-run.txt"
// beside itself, and ends at once.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace {

// The process that started this one: the loader under test. Other tests' setups run beside it
// on the same display, so only the splash of this loader counts.
DWORD ParentProcessId() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

struct SplashSearch {
    DWORD owner;
    bool found;
};

BOOL CALLBACK FindOwnersSplash(HWND window, LPARAM context) {
    SplashSearch* search = reinterpret_cast<SplashSearch*>(context);
    char className[16], title[16];
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->owner && GetClassNameA(window, className, sizeof className) &&
        lstrcmpiA(className, "static") == 0 && GetWindowTextA(window, title, sizeof title) &&
        strcmp(title, "flash") == 0)
        search->found = true;
    return !search->found;
}

} // namespace

int main() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return 1;
    char* slash = strrchr(path, '\\');
    if (!slash) return 1;
    slash[1] = 0;
    // Wine names a program started from a share UNC\server\share\..., without the leading \\.
    const char* folder = path;
    char share[MAX_PATH + 2];
    if (strncmp(path, "UNC\\", 4) == 0) {
        snprintf(share, sizeof share, "\\%s", path + 3);
        folder = share;
    }
    char report[MAX_PATH + 32];
    snprintf(report, sizeof report, "%sengine-run.txt", folder);
    FILE* out = fopen(report, "wb");
    if (!out) return 1;
    SplashSearch search{ParentProcessId(), false};
    if (search.owner != 0) EnumWindows(FindOwnersSplash, reinterpret_cast<LPARAM>(&search));
    const bool splashUp = search.found;
    fprintf(out, "%s\n%s\nsplash %s\n", GetCommandLineA(), folder, splashUp ? "up" : "closed");
    fclose(out);
    return 0;
}

// A stand-in installation engine for the end-to-end tests: it records the command line it was
// started with, where it runs and whether the loader's splash is still up, in "engine-run.txt"
// beside itself, and ends at once.
#include <windows.h>

#include <cstdio>
#include <cstring>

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
    bool splashUp = FindWindowA("static", "flash") != nullptr;
    fprintf(out, "%s\n%s\nsplash %s\n", GetCommandLineA(), folder, splashUp ? "up" : "closed");
    fclose(out);
    return 0;
}

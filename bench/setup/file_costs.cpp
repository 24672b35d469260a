// What a setup's time is made of, measured apart under Wine: the per-file costs of the loader's
// outputs (create, write, flush, close, with the loader's own CreateFileA arguments) and the
// CRC-16 of each file.
//   file_costs files FOLDER COUNT SIZE  -> "write_ms flush_ms": COUNT files of SIZE bytes written
//                                          as the loader writes them, without and with the flush
//   file_costs write FOLDER COUNT SIZE FLUSH
//                                       -> COUNT such files, flushed when FLUSH is 1: timed as a
//                                          whole command, paired with the setups
//   file_costs crc BYTES                -> "crc_ms": the CRC-16 of BYTES bytes, 64 KB at a time
#include "library/crc16.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <windows.h>

static double Now() {
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Milliseconds for count files in folder, each created, written, (flushed,) closed: the loader's
// calls for a file its open has just made, which needs no cut.
static double WriteFiles(const char* folder, unsigned count, unsigned size, bool flush) {
    CreateDirectoryA(folder, nullptr);
    std::vector<char> data(size, 'x');
    char path[MAX_PATH];
    const double start = Now();
    for (unsigned i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "%s\\F%u.BIN", folder, i);
        SECURITY_ATTRIBUTES security = {sizeof(security), nullptr, FALSE};
        HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, &security, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) exit(1);
        DWORD done = 0;
        if (!WriteFile(file, data.data(), size, &done, nullptr) || done != size) exit(1);
        if (flush) FlushFileBuffers(file);
        CloseHandle(file);
    }
    return Now() - start;
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "files") == 0) {
        const unsigned count = static_cast<unsigned>(atol(argv[3]));
        const unsigned size = static_cast<unsigned>(atol(argv[4]));
        char plain[MAX_PATH], flushed[MAX_PATH];
        snprintf(plain, sizeof plain, "%s\\plain", argv[2]);
        snprintf(flushed, sizeof flushed, "%s\\flushed", argv[2]);
        const double without = WriteFiles(plain, count, size, false);
        const double with = WriteFiles(flushed, count, size, true);
        printf("%.1f %.1f\n", without, with - without);
        return 0;
    }
    if (argc == 6 && strcmp(argv[1], "write") == 0) {
        WriteFiles(argv[2], static_cast<unsigned>(atol(argv[3])),
                   static_cast<unsigned>(atol(argv[4])), strcmp(argv[5], "1") == 0);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "crc") == 0) {
        const double bytes = atof(argv[2]);
        std::vector<unsigned char> block(65536);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 31);
        uint16_t crc = CRC_INIT;
        Crc16Update(&crc, block.data(), 1); // the tables, built once per run as in the loader
        const double start = Now();
        for (double left = bytes; left > 0; left -= 65536.0)
            Crc16Update(&crc, block.data(), left < 65536.0 ? static_cast<uint32_t>(left) : 65536);
        printf("%.1f %u\n", Now() - start, crc);
        return 0;
    }
    fprintf(stderr,
            "usage: file_costs files FOLDER COUNT SIZE | file_costs write FOLDER COUNT SIZE "
            "FLUSH | file_costs crc BYTES\n");
    return 2;
}

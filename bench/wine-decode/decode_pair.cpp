// The Wine decode benchmark's tool, built for i686: expands the same file from a press record and
// from a gzip stream, file to file through the same platform calls (4096-byte reads, 8192-byte
// writes), alternating the two in one process so that both meet the same machine, and prints the
// best time of each. The press engine is the loader's own build; zlib is Debian's mingw build.
// Calls: press (PressControl), platform (files), zlib (inflate).
#include "platform/platform.h"
#include "press/decode/control.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

FileHandle CreateOutput(const char* path) {
    FILE* created = fopen(path, "wb");
    if (created != nullptr) fclose(created);
    return PlatformOpenFile(path, ACCESS_WRITE, true);
}

bool ExpandPress(const char* record, const char* output, uint32_t originalSize) {
    FileHandle input = PlatformOpenFile(record, ACCESS_READ, false);
    FileHandle out = CreateOutput(output);
    if (input == NO_FILE || out == NO_FILE) return false;
    uint32_t packedSize = PlatformSeekFile(input, 0, 2);
    PlatformSeekFile(input, 0, 0);
    PressControl(PressSetupRequest());
    int32_t result = PressControl(PressRecordRequest(input, out, packedSize, originalSize));
    PressControl(PressTeardownRequest());
    PlatformCloseFile(out);
    PlatformCloseFile(input);
    return result == 0;
}

bool ExpandGzip(const char* gz, const char* output) {
    FileHandle input = PlatformOpenFile(gz, ACCESS_READ, false);
    FileHandle out = CreateOutput(output);
    if (input == NO_FILE || out == NO_FILE) return false;
    z_stream stream = {};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    std::vector<unsigned char> in(4096), chunk(8192);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        uint32_t got = 0;
        if (!PlatformReadFile(input, in.data(), 4096, &got) || got == 0) break;
        stream.next_in = in.data();
        stream.avail_in = got;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = 8192;
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) return false;
            uint32_t have = 8192 - stream.avail_out, done = 0;
            if (have != 0 && !PlatformWriteFile(out, chunk.data(), have, &done)) return false;
        } while (stream.avail_out == 0);
    }
    inflateEnd(&stream);
    PlatformCloseFile(out);
    PlatformCloseFile(input);
    return status == Z_STREAM_END;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: decode_pair RECORD ORIGINAL_SIZE GZIP PRESS_OUT ZLIB_OUT ROUNDS\n");
        return 2;
    }
    uint32_t size = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    int rounds = atoi(argv[6]);
    double press = 1e9, zlib = 1e9;
    for (int round = 0; round < rounds; round++) {
        auto start = std::chrono::steady_clock::now();
        if (!ExpandPress(argv[1], argv[4], size)) return 1;
        double p = Seconds(start);
        start = std::chrono::steady_clock::now();
        if (!ExpandGzip(argv[3], argv[5])) return 1;
        double z = Seconds(start);
        if (p < press) press = p;
        if (z < zlib) zlib = z;
    }
    printf("%.6f %.6f\n", press, zlib);
    return 0;
}

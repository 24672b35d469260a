// The Wine decode benchmark's tool, built for i686: expands the same file from a press record and
// from a gzip stream, file to file through the same platform calls (4096-byte reads, 8192-byte
// writes), alternating the two in one process so that both meet the same machine, and prints the
// best time of each. The press engine is the loader's own build; zlib is Debian's mingw build.
#include "bench/file_expanders.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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

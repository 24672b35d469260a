// The in-process decode benchmark (Google Benchmark): the press engine's native build expanding a
// record against zlib's inflate expanding a gzip stream of the same file, both file to file
// through the same platform calls, in one process with no start-up in the times.
#include "bench/file_expanders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Inputs {
    std::string record;
    uint32_t originalSize;
    std::string gzip;
    std::string pressOutput;
    std::string zlibOutput;
};
Inputs inputs;

void PressDecode(benchmark::State& state) {
    for (auto _ : state) {
        if (!ExpandPress(inputs.record.c_str(), inputs.pressOutput.c_str(), inputs.originalSize)) {
            state.SkipWithError("the press record did not decode");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * inputs.originalSize);
}

void ZlibInflate(benchmark::State& state) {
    for (auto _ : state) {
        if (!ExpandGzip(inputs.gzip.c_str(), inputs.zlibOutput.c_str())) {
            state.SkipWithError("the gzip stream did not inflate");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * inputs.originalSize);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 6) {
        fprintf(stderr, "usage: press_zlib_bench [--benchmark_...] RECORD ORIGINAL_SIZE GZIP "
                        "PRESS_OUT ZLIB_OUT\n");
        return 2;
    }
    inputs = Inputs{argv[1], uint32_t(strtoul(argv[2], nullptr, 10)), argv[3], argv[4], argv[5]};
    benchmark::RegisterBenchmark("press", PressDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zlib", ZlibInflate)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

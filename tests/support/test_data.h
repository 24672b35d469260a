// Generated test data shared by the tests, benchmarks and the fuzz seed writer: the same bytes for
// the same size and seed on every platform and compiler.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Bytes that no compressor shrinks: a 32-bit linear congruential generator's bits 16 to 23, which
// repeat only after 16 MiB.
inline std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Text-like bytes from a small vocabulary: many short matches, as in a setup's text files.
inline std::vector<uint8_t> Prose(size_t size, uint32_t seed) {
    static const char* const words[] = {"setup ",  "engine ", "record ", "library ", "press ",
                                        "window ", "block ",  "\n",      "0123 ",    "Ostrel "};
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        const std::string word = words[generator() % std::size(words)];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    bytes.resize(size);
    return bytes;
}

// What Windows starts as a program: an MS-DOS header whose e_lfanew leads to a PE signature and
// an i386 COFF header of an executable image (no DLL), then Prose up to size (at least 88).
inline std::vector<uint8_t> Program(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes = Prose(size, seed);
    const uint8_t dos[] = {'M', 'Z'};
    const uint8_t pe[] = {'P', 'E', 0, 0, 0x4C, 0x01, 1, 0, 0, 0, 0, 0,    0,
                          0,   0,   0, 0, 0,    0,    0, 0, 0, 0, 0, 0x02, 0x01};
    std::copy(std::begin(dos), std::end(dos), bytes.begin());
    bytes[0x3C] = 64; // e_lfanew
    bytes[0x3D] = bytes[0x3E] = bytes[0x3F] = 0;
    std::copy(std::begin(pe), std::end(pe), bytes.begin() + 64);
    return bytes;
}

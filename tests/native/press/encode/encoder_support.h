// Shared helpers of the encoder tests: compressing to memory, the case table of inputs, and
// decoding our streams with lhasa.
#pragma once

#include "press/encode/encode.h"
#include "tests/support/test_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace encoder_tests {

using Bytes = std::vector<uint8_t>;

class VectorSink : public ByteSink {
  public:
    void Put(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
    }
    Bytes bytes;
};

struct InputCase;

// The raw stream (no check bytes), written in pieces of chunk bytes.
Bytes Compress(const Bytes& data, PressLevel level, size_t chunk = SIZE_MAX);
// Compress(input.data, level), made once per case and level for the whole test run.
const Bytes& CompressedCase(const InputCase& input, PressLevel level);
// The raw stream cut into checked blocks.
Bytes Checked(const Bytes& raw);

struct InputCase {
    std::string name;
    Bytes data;
};

// Deterministic inputs: edges of the window and the block format, runs, noise, real files.
std::vector<InputCase> EdgeCases();
std::vector<InputCase> RealFileCases();

const char* LevelName(PressLevel level);

// What lhasa prints for the stream inside a one-member archive, or nothing when it fails or
// reports a bad CRC.
std::optional<Bytes> LhasaExpand(const Bytes& raw, const Bytes& original);

} // namespace encoder_tests

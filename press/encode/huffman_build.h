// Length-limited Huffman code lengths (package-merge) and canonical codes for the encoder.
#pragma once

#include <cstddef>
#include <cstdint>

// Optimal code lengths of at most maxLength bits for the given frequencies; symbols of frequency
// 0 get length 0. A single used symbol gets length 1 (callers code that case in its own form).
void BuildCodeLengths(const uint32_t* freqs, size_t count, int maxLength, uint8_t* lengths);

// Canonical codes as the engine assigns them: shorter codes first, equal lengths in ascending
// symbol order. codes[i] holds the lengths[i] low bits to send, most significant bit first.
void BuildCanonicalCodes(const uint8_t* lengths, size_t count, uint16_t* codes);

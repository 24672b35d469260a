// The little-endian fields of an image or resource held in memory: reads checked against its
// end (library/byte_order.h does the byte order), writes and appends, and alignment.
#pragma once

#include "library/byte_order.h"
#include "pack/base/cli_error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using ByteVector = std::vector<uint8_t>;

inline uint16_t Get16(const ByteVector& bytes, size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) throw CliError("ends inside its headers");
    return ReadLe16(bytes.data() + at);
}

inline uint32_t Get32(const ByteVector& bytes, size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) throw CliError("ends inside its headers");
    return ReadLe32(bytes.data() + at);
}

// at lies inside bytes: the writer made room for the field.
inline void Put16(ByteVector& bytes, size_t at, uint16_t value) {
    WriteLe16(bytes.data() + at, value);
}

inline void Put32(ByteVector& bytes, size_t at, uint32_t value) {
    WriteLe32(bytes.data() + at, value);
}

inline void Append16(ByteVector& bytes, uint16_t value) {
    bytes.resize(bytes.size() + 2);
    WriteLe16(bytes.data() + bytes.size() - 2, value);
}

inline void Append32(ByteVector& bytes, uint32_t value) {
    bytes.resize(bytes.size() + 4);
    WriteLe32(bytes.data() + bytes.size() - 4, value);
}

inline void PadTo(ByteVector& bytes, size_t alignment) {
    while (bytes.size() % alignment != 0) bytes.push_back(0);
}

// A size or offset (uint32_t in an image, size_t within a resource) rounded up to alignment.
template <typename Size> Size AlignUp(Size value, Size alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

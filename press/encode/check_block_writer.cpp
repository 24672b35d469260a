// The checked form of a compressed stream: the CRC-16 of each block's data bytes after every
// 4094 of them and after the last, shorter block.
#include "library/crc16.h"
#include "press/encode/encode.h"
#include "press/format.h"

#include <algorithm>
#include <cstring>

namespace {} // namespace

CheckBlockWriter::CheckBlockWriter(ByteSink& out) : out(out) {}

void CheckBlockWriter::Put(const uint8_t* data, size_t size) {
    while (size > 0) {
        const size_t take = std::min<size_t>(size, PRESS_CHECK_DATA_SIZE - filled);
        std::memcpy(block + filled, data, take);
        filled += static_cast<uint32_t>(take);
        data += take;
        size -= take;
        if (filled == PRESS_CHECK_DATA_SIZE) Finish();
    }
}

// Closes the open block; a block without data is never written.
void CheckBlockWriter::Finish() {
    if (filled == 0) return;
    uint16_t crc = CRC_INIT;
    Crc16Update(&crc, block, filled);
    block[filled] = static_cast<uint8_t>(crc >> 8);
    block[filled + 1] = static_cast<uint8_t>(crc & 0xFF);
    out.Put(block, filled + 2);
    written += filled + 2;
    filled = 0;
}

// CRC-16/CCITT-FALSE over a table of 256 entries, built on the first call and kept for the run.
// Calls: runtime/fatal (when there is no memory for the table).
#include "library/crc16.h"

#include "runtime/fatal.h"

#include <cstdlib>

namespace {

uint16_t* Crc16Table = nullptr;

// Entry i is the CRC register after shifting i (as the high byte) through 8 steps of 0x1021.
void BuildCrc16Table() {
    // The table lives outside the checked allocator: it is never freed or checked.
    Crc16Table = static_cast<uint16_t*>(calloc(256, sizeof(uint16_t)));
    if (Crc16Table == nullptr) FatalErrorText("Ostrel - Insufficient memory to run this program");
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i << 8;
        for (int bit = 0; bit < 8; ++bit) v = (v & 0x8000) ? ((v << 1) ^ 0x1021) : (v << 1);
        Crc16Table[i] = static_cast<uint16_t>(v);
    }
}

} // namespace

uint32_t Crc16Update(uint16_t* crc, const void* data, uint32_t length) {
    if (Crc16Table == nullptr) BuildCrc16Table();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint16_t value = *crc;
    for (uint32_t i = 0; i < length; ++i)
        value = static_cast<uint16_t>((value << 8) ^ Crc16Table[(value >> 8) ^ bytes[i]]);
    *crc = value;
    return 0;
}

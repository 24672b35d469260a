// CRC-16/CCITT-FALSE, eight bytes per step over eight tables of 256 entries, built on the first
// call and kept for the run. Threads that meet the first call together each build the tables;
// one set is published and the others are freed.
#include "library/crc16.h"

#include "runtime/fatal.h"

#include <atomic>
#include <cstdlib>

namespace {

// Slice by eight: table k holds the register after a byte and k zero bytes, so eight bytes take
// eight independent lookups. Table 0 alone is the plain one-byte-at-a-time form.
constexpr uint32_t SLICES = 8;
using Crc16Tables = uint16_t (*)[256];
std::atomic<Crc16Tables> Crc16Table{nullptr};

Crc16Tables BuildCrc16Table() {
    // The tables live outside the checked allocator: they are never freed or checked.
    auto tables = static_cast<Crc16Tables>(calloc(SLICES * 256, sizeof(uint16_t)));
    if (tables == nullptr) FatalErrorText("Ostrel - Insufficient memory to run this program");
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i << 8;
        for (int bit = 0; bit < 8; ++bit) v = (v & 0x8000) ? ((v << 1) ^ 0x1021) : (v << 1);
        tables[0][i] = static_cast<uint16_t>(v);
    }
    for (uint32_t k = 1; k < SLICES; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t previous = tables[k - 1][i];
            tables[k][i] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    Crc16Tables published = nullptr;
    if (Crc16Table.compare_exchange_strong(published, tables, std::memory_order_acq_rel))
        return tables;
    free(tables); // another thread was first
    return published;
}

} // namespace

// Every byte the loader extracts passes through here once: -O2 keeps the loop's values in
// registers (the loader's -Os leaves them on the stack).
#ifdef _WIN32
__attribute__((optimize("O2", "no-align-functions", "no-align-jumps", "no-align-loops",
                        "no-align-labels")))
#endif
uint32_t
Crc16Update(uint16_t* crc, const void* data, uint32_t length) {
    Crc16Tables t = Crc16Table.load(std::memory_order_acquire);
    if (t == nullptr) t = BuildCrc16Table();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t value = *crc;
    for (; length >= SLICES; length -= SLICES, bytes += SLICES) {
        value = t[7][(value >> 8) ^ bytes[0]] ^ t[6][(value & 0xFF) ^ bytes[1]] ^ t[5][bytes[2]] ^
                t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (; length != 0; --length, ++bytes)
        value = ((value << 8) & 0xFFFF) ^ t[0][(value >> 8) ^ *bytes];
    *crc = static_cast<uint16_t>(value);
    return 0;
}

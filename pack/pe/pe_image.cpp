// The PE image's layout as far as the packer needs it: its headers, its sections and where its
// data end.
#include "pack/pe/pe_image.h"

#include "library/byte_order.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

std::optional<uint32_t> PeImageEnd(int descriptor, uint32_t fileSize) {
    const auto readAt = [descriptor, fileSize](uint8_t* buffer, uint32_t size, uint64_t at) {
        return at + size <= fileSize && pread(descriptor, buffer, size, static_cast<off_t>(at)) ==
                                            static_cast<ssize_t>(size);
    };
    uint8_t dos[64];
    if (!readAt(dos, sizeof dos, 0) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    const uint32_t peOffset = ReadLe32(dos + 0x3C);
    uint8_t fileHeader[24];
    if (!readAt(fileHeader, sizeof fileHeader, peOffset) ||
        std::memcmp(fileHeader, "PE\0\0", 4) != 0)
        return std::nullopt;
    const uint16_t sections = ReadLe16(fileHeader + 6);
    const uint32_t symbolTable = ReadLe32(fileHeader + 12);
    if (symbolTable != 0) return std::nullopt; // COFF symbols follow the sections
    const uint64_t table = uint64_t{peOffset} + sizeof fileHeader + ReadLe16(fileHeader + 20);
    uint64_t end = table + 40ull * sections;
    for (uint16_t i = 0; i < sections; ++i) {
        uint8_t section[40];
        if (!readAt(section, sizeof section, table + 40ull * i)) return std::nullopt;
        const uint32_t rawSize = ReadLe32(section + 16);
        const uint32_t rawStart = ReadLe32(section + 20);
        if (rawSize != 0) end = std::max(end, uint64_t{rawStart} + rawSize);
    }
    if (end > fileSize) return std::nullopt;
    return static_cast<uint32_t>(end);
}

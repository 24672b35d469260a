// CRC-16/CCITT-FALSE (polynomial 0x1021, MSB first, from 0xFFFF, no final inversion): the check
// of record headers and of compressed 4096-byte blocks. Table-driven, the table built on first use.
#pragma once

#include <cstdint>

constexpr uint16_t CRC_INIT = 0xFFFF;

// Continues *crc over length bytes. Always 0.
uint32_t Crc16Update(uint16_t* crc, const void* data, uint32_t length);

// The press format's constants, shared by the decoder and the encoder: the lh5 method's window
// and alphabets, and the check blocks that carry a CRC-16 after every 4094 data bytes.
#pragma once

#include <cstdint>

constexpr uint32_t PRESS_WINDOW_SIZE = 8192;
constexpr uint32_t PRESS_LITERAL_SYMBOLS = 510; // 256 literals and 254 match lengths
constexpr uint32_t PRESS_PRE_SYMBOLS = 19;      // the pre-tree of the literal/length code lengths
constexpr uint32_t PRESS_POSITION_SYMBOLS = 14;
constexpr uint32_t PRESS_MATCH_BASE = 253; // a literal/length symbol s >= 256 copies s - 253 bytes
constexpr uint32_t PRESS_MIN_MATCH = 3;
constexpr uint32_t PRESS_MAX_MATCH = 256;
constexpr uint32_t PRESS_MAX_CODE_LENGTH = 16;

// Every block of a record's packed data is 4094 data bytes and their CRC-16, most significant
// byte first; the last block may be shorter.
constexpr uint32_t PRESS_CHECK_BLOCK_SIZE = 4096;
constexpr uint32_t PRESS_CHECK_BYTES = 2;
constexpr uint32_t PRESS_CHECK_DATA_SIZE = PRESS_CHECK_BLOCK_SIZE - PRESS_CHECK_BYTES;

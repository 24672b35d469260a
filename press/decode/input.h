// Compressed input of one run: reads the input handle in buffer-sized pieces, verifies and strips
// the CRC-16 that ends every 4096-byte block, decides where the input ends, asks nextPiece for
// more.
#pragma once

#include "press/decode/engine_state.h"
#include "press/format.h"

#include <cstdint>

constexpr uint32_t PIECE_SLACK = 200; // allowance beyond a piece of unknown extent

struct PressInputState {
    bool open = false;
    bool endSeen = false;
    bool checkOn = true;
    bool checkFatal = false;
    uint32_t blockSize = PRESS_CHECK_BLOCK_SIZE;
    uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    FileHandle handle = NO_FILE;
    // Raw byte counts, check bytes included. Kept unsigned so that a negative size from a caller
    // reads buffer by buffer until the read fails, instead of asking for a negative count.
    uint32_t allowanceTotal = 0;
    uint32_t allowanceLeft = 0;
    int32_t pieceSize = 0;
    uint32_t pieceLeft = 0;
    uint32_t pos = 0;
    uint32_t limit = 0;
    PressTextCallback messageCallback = nullptr;
    PressTextCallback errorCallback = nullptr;
    PressNextPiece nextPiece = nullptr;
    PressRecovery* recovery = nullptr;
};

extern PER_THREAD PressInputState PressInput;

uint32_t PressInputOpen(FileHandle handle, uint8_t* buffer, uint32_t bufferSize, int32_t allowance,
                        int32_t packedSize, PressTextCallback messageCallback,
                        PressTextCallback errorCallback, PressNextPiece nextPiece,
                        uint32_t checkBlocks, uint32_t checkFatal, PressRecovery* recovery);
uint32_t PressInputClose();

// Reads the next buffer; gives its first byte, or -1 at the end of the input.
int32_t PressRefill();

// The next data byte (0 to 255), or -1 when the input has ended.
inline int32_t PressReadByte() {
    if (PressInput.pos < PressInput.limit) return PressInput.buffer[PressInput.pos++];
    return PressRefill();
}

// Refuses corrupt input: a numbered report through the error callback, then the run is
// abandoned, so that no layer goes on with what it refused.
[[noreturn]] void PressRefuse(int32_t number);

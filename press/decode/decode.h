// Block decoding of the lh5 format and the record's output: code-length lists, literals and
// matches into the 8 KB window, written out in chunks of at most 8192 bytes.
#pragma once

#include "runtime/thread_storage.h"

#include <cstdint>

struct PressDecoderState {
    int32_t blockLeft; // codes left in the current block; 0 before a code reads a new header
    int32_t copyLeft;  // bytes of the current match still to copy
    uint32_t copyFrom; // window position of the next byte to copy, used modulo 8192
};

extern PER_THREAD PressDecoderState PressDecoder;

extern const char WRITE_FAILURE_TEXT[];

void PressReadPreLengths(uint32_t nn, int32_t nbit, int32_t special);
void PressReadCharLengths();
uint32_t PressDecodePosition();
void PressDecodeStart();
// Produces exactly count bytes (1 to 8192) at window[0, count).
void PressDecode(uint32_t count, uint8_t* window);
// Expands the run's record; 0 when complete, 1 when PressAbortRequested ended it.
int32_t PressExpand();
bool PressAbortRequested();
void PressIdle();

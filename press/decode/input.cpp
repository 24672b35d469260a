// Compressed input of one run: buffering, block check and strip, end of input, further pieces.
#include "press/decode/input.h"

#include "library/crc16.h"
#include "runtime/files.h"

#include <cstring>

PER_THREAD PressInputState PressInput;

uint32_t PressInputOpen(FileHandle handle, uint8_t* buffer, uint32_t bufferSize, int32_t allowance,
                        int32_t packedSize, PressTextCallback messageCallback,
                        PressTextCallback errorCallback, PressNextPiece nextPiece,
                        uint32_t checkBlocks, uint32_t checkFatal, PressRecovery* recovery) {
    PressInputState& in = PressInput;
    if (in.open) {
        PressReport(PRESS_ERR_REOPEN, PRESS_TO_MESSAGE);
        return 1;
    }
    in.checkOn = (checkBlocks & 0xFF) != 0;
    in.checkFatal = (checkFatal & 0xFF) != 0;
    in.recovery = recovery;
    in.handle = handle;
    in.buffer = buffer;
    in.bufferSize = bufferSize;
    in.allowanceTotal = in.allowanceLeft = static_cast<uint32_t>(allowance);
    in.pieceSize = packedSize;
    in.pieceLeft = static_cast<uint32_t>(packedSize);
    in.pos = in.limit = 0;
    in.messageCallback = messageCallback;
    in.errorCallback = errorCallback;
    in.nextPiece = nextPiece;
    in.endSeen = false;
    in.open = true;
    return 0;
}

uint32_t PressInputClose() {
    PressInputState& in = PressInput;
    if (!in.open) return 1;
    in.allowanceTotal = 0;
    in.pieceSize = 0;
    in.pos = in.limit = 0;
    in.bufferSize = 0;
    in.messageCallback = in.errorCallback = nullptr;
    in.nextPiece = nullptr;
    in.buffer = nullptr;
    in.open = in.checkOn = in.checkFatal = false;
    in.handle = NO_FILE;
    in.recovery = nullptr;
    return 0;
}

void PressRefuse(int32_t number) {
    PressReport(number, PRESS_TO_ERROR);
    PressAbandonRun(PressInput.recovery);
}

// Asks nextPiece for the next piece of a run opened without an exact size.
static void TakeNextPiece() {
    PressInputState& in = PressInput;
    int32_t originalScratch = 0;
    int32_t exactScratch = 0;
    in.nextPiece(&in.handle, &in.pieceSize, &originalScratch, &exactScratch);
    // A piece of size 0 would be read again and again, one of negative size past the buffer.
    if (in.pieceSize <= 0) PressRefuse(PRESS_ERR_EMPTY_PIECE);
    uint32_t size = static_cast<uint32_t>(in.pieceSize);
    uint32_t openEnded = in.blockSize + size + PIECE_SLACK;
    if (exactScratch != 0) {
        in.allowanceLeft = in.allowanceTotal;
    } else {
        in.allowanceTotal = in.allowanceLeft = openEnded;
    }
    PressEngine.bitBudget = static_cast<int32_t>(exactScratch != 0 ? size : openEnded);
    in.pieceLeft = size;
}

// Verifies every block of the n raw bytes from the buffer's start, then strips the check bytes
// in place so that buffer[0, limit) holds the data bytes in order.
static void CheckAndStrip(uint32_t n) {
    PressInputState& in = PressInput;
    for (uint32_t offset = 0; offset < n; offset += in.blockSize) {
        uint32_t length = n - offset < in.blockSize ? n - offset : in.blockSize;
        uint16_t crc = CRC_INIT;
        Crc16Update(&crc, in.buffer + offset, length);
        if (crc == 0) continue;
        if (in.checkFatal) {
            PressReport(PRESS_ERR_CHECK_FATAL, PRESS_TO_MESSAGE);
            PressAbandonRun(in.recovery);
        }
        PressReport(PRESS_ERR_CHECK, PRESS_TO_ERROR);
    }
    const uint32_t dataPerBlock = in.blockSize - PRESS_CHECK_BYTES;
    uint32_t count = n;
    for (uint32_t offset = 0; count > offset; offset += dataPerBlock) {
        if (offset != 0)
            memmove(in.buffer + offset, in.buffer + offset + PRESS_CHECK_BYTES, count - offset);
        in.limit -= PRESS_CHECK_BYTES;
        count -= PRESS_CHECK_BYTES;
    }
}

int32_t PressRefill() {
    PressInputState& in = PressInput;
    if (in.allowanceLeft == 0) {
        // The first ask past the end is answered quietly; the bit reader looks 16 bits ahead.
        if (in.endSeen) PressReport(PRESS_ERR_PAST_END, PRESS_TO_ERROR);
        in.endSeen = true;
        return -1;
    }
    if (in.pieceLeft == 0) {
        // Without a source of further pieces the input has ended here.
        if (in.nextPiece == nullptr) {
            in.allowanceLeft = 0;
            return PressRefill();
        }
        TakeNextPiece();
    }
    uint32_t n = in.pieceLeft < in.bufferSize ? in.pieceLeft : in.bufferSize;
    // A last block of one byte cannot hold its check bytes; stripping it would wrap limit.
    if (in.checkOn && n % in.blockSize == 1) PressRefuse(PRESS_ERR_ONE_BYTE_BLOCK);
    uint32_t got = 0;
    if (EReadFH(&got, in.handle, in.buffer, n, nullptr) != 0 || got != n) {
        PressReport(PRESS_ERR_SHORT_READ, PRESS_TO_ERROR);
        return -1;
    }
    int32_t first = in.buffer[0];
    in.limit = n;
    in.pos = 1;
    in.pieceLeft -= n;
    in.allowanceLeft -= n;
    if (in.checkOn) CheckAndStrip(n);
    return first;
}

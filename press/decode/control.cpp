// PressControl: setup of the buffers and tables, one run per compressed record, teardown.
#include "press/decode/control.h"

#include "press/decode/decode.h"
#include "press/decode/engine_state.h"
#include "press/decode/input.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

constexpr uint32_t PIECE_ALLOWANCE_SLACK = 4097; // read allowance beyond a piece of open extent

// Maps a setup level to the size of the input buffer and of buffer 2; false for an unknown one.
static bool LevelBufferSize(int32_t level, uint32_t* size) {
    switch (level) {
    case 0:
        *size = 0x1000;
        return true;
    case 50:
    case 100:
        *size = 0x7000;
        return true;
    case 200:
        *size = 0xF000;
        return true;
    default:
        return false;
    }
}

static int32_t Setup(const PressRequest& request) {
    uint32_t size = 0;
    if (LevelBufferSize(request.level, &size)) {
        PressEngine.inputBufferSize = size;
        PressEngine.buffer2Size = size;
    } else {
        PressReport(PRESS_ERR_LEVEL, PRESS_TO_ERROR);
    }
    EMemCalloc(&PressEngine.window, 1, PRESS_WINDOW_SIZE, "press 3");
    if ((request.flags & PRESS_EXPAND) != 0) {
        EMemCalloc(&PressEngine.inputBuffer, 1, PressEngine.inputBufferSize, "press 1");
    }
    if ((request.flags & PRESS_BUFFER2) != 0) {
        EMemCalloc(&PressEngine.buffer2, 1, PressEngine.buffer2Size, "press 2");
    }
    PressAllocTables();
    return 0;
}

static int32_t Teardown() {
    if (PressEngine.inputBuffer == nullptr && PressEngine.buffer2 == nullptr) return 0;
    __EMemFree(&PressEngine.window);
    if (PressEngine.inputBuffer != nullptr) __EMemFree(&PressEngine.inputBuffer);
    if (PressEngine.buffer2 != nullptr) __EMemFree(&PressEngine.buffer2);
    PressFreeTables();
    PressEngine.messageCallback = nullptr;
    PressEngine.errorCallback = nullptr;
    return 0;
}

// Opens the input and expands the record under a recovery point; an abandoned run gives 1.
// Nothing here or below needs unwinding: leaving is a longjmp.
static int32_t ExpandGuarded(const PressRequest& request, uint32_t budget) {
    PressRecovery recovery;
    if (setjmp(recovery.point) != 0) return 1;
    PressInputOpen(PressEngine.inputHandle, PressEngine.inputBuffer, PressEngine.inputBufferSize,
                   static_cast<int32_t>(budget), PressEngine.packedSize,
                   PressEngine.messageCallback, PressEngine.errorCallback, request.nextPiece,
                   request.checkBlocks, request.checkFatal, &recovery);
    PressEngine.outputHandle = request.outputHandle;
    return PressExpand();
}

static int32_t Run(PressRequest request) {
    if (request.inputHandle <= 0 && request.nextPiece == nullptr) {
        PressReport(PRESS_ERR_NO_INPUT, PRESS_TO_ERROR);
    }
    if (request.outputHandle <= 0 && request.outputSink == 0) {
        PressReport(PRESS_ERR_NO_OUTPUT, PRESS_TO_ERROR);
    }
    if ((request.flags & PRESS_EXPAND) == 0) {
        if ((request.flags & PRESS_BUFFER2) == 0)
            PressReport(PRESS_ERR_NOTHING_ASKED, PRESS_TO_ERROR);
        return 0;
    }
    PressEngine.inputHandle = NO_FILE;
    if (request.inputHandle == NO_FILE) {
        request.nextPiece(&PressEngine.inputHandle, &PressEngine.packedSize,
                          &PressEngine.originalLeft, &request.exactSize);
        if (PressEngine.inputHandle <= 0) return 1;
    } else {
        PressEngine.inputHandle = request.inputHandle;
        PressEngine.packedSize = request.packedSize;
        PressEngine.originalLeft = request.originalSize;
    }
    uint32_t budget = static_cast<uint32_t>(PressEngine.packedSize);
    if (request.exactSize == 0) budget += PIECE_ALLOWANCE_SLACK;
    PressEngine.bitBudget = static_cast<int32_t>(budget);

    int32_t result = ExpandGuarded(request, budget);
    PressInputClose();
    if (request.budgetLeftOut != nullptr) *request.budgetLeftOut = PressEngine.bitBudget;
    if (request.originalLeftOut != nullptr) *request.originalLeftOut = PressEngine.originalLeft;
    return result != 0 ? 1 : 0;
}

int32_t PressControl(PressRequest request) {
    PressEngine.messageCallback =
        request.messageCallback != nullptr ? request.messageCallback : DefaultEngineCallback;
    PressEngine.errorCallback =
        request.errorCallback != nullptr ? request.errorCallback : DefaultEngineCallback;
    PressEngine.idleFlag = request.idleFlag;

    if ((request.flags & PRESS_SETUP) == 0) {
        bool noInput = (request.flags & PRESS_EXPAND) != 0 && PressEngine.inputBuffer == nullptr;
        bool noBuffer2 = (request.flags & PRESS_BUFFER2) != 0 && PressEngine.buffer2 == nullptr;
        if (noInput || noBuffer2) PressReport(PRESS_ERR_NO_BUFFER, PRESS_TO_ERROR);
    }
    if ((request.flags & PRESS_SETUP) != 0) return Setup(request);
    if ((request.flags & PRESS_TEARDOWN) != 0) return Teardown();
    return Run(request);
}

static PressRequest DriverRequest(int32_t flags, int32_t level) {
    PressRequest request = {};
    request.flags = flags;
    request.level = level;
    request.inputHandle = NO_FILE;
    request.outputHandle = NO_FILE;
    request.checkBlocks = 1;
    request.checkFatal = 1;
    return request;
}

PressRequest PressSetupRequest() {
    return DriverRequest(PRESS_SETUP | PRESS_EXPAND, 0);
}

PressRequest PressRecordRequest(FileHandle input, FileHandle output, uint32_t packedSize,
                                uint32_t originalSize) {
    // The level is read at setup only; the driver passes 100 in its runs.
    PressRequest request = DriverRequest(PRESS_EXPAND, 100);
    request.inputHandle = input;
    request.outputHandle = output;
    request.packedSize = static_cast<int32_t>(packedSize);
    request.originalSize = static_cast<int32_t>(originalSize);
    request.exactSize = 1;
    return request;
}

PressRequest PressTeardownRequest() {
    return DriverRequest(PRESS_TEARDOWN, 0);
}

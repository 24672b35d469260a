// The press engine's only entry point: set up, expand one compressed record per call, tear down.
// Calls: the engine's own layers; runtime/memory; runtime/fatal (the default engine callback).
#pragma once

#include "platform/platform.h"

#include <cstdint>

constexpr int32_t PRESS_BUFFER2 = 1;
constexpr int32_t PRESS_EXPAND = 2;
constexpr int32_t PRESS_SETUP = 4;
constexpr int32_t PRESS_TEARDOWN = 8;

typedef void (*PressTextCallback)(const char* text);
typedef void (*PressNextPiece)(FileHandle* handle, int32_t* packedSize, int32_t* originalSize,
                               int32_t* exactSize);

struct PressRequest {
    int32_t flags;
    int32_t level;
    FileHandle inputHandle;
    FileHandle outputHandle;
    PressNextPiece nextPiece;
    uintptr_t outputSink;
    PressTextCallback messageCallback;
    PressTextCallback errorCallback;
    int32_t idleFlag;
    int32_t packedSize;
    int32_t originalSize;
    int32_t* budgetLeftOut;
    int32_t* originalLeftOut;
    int32_t exactSize;
    uint32_t checkBlocks;
    uint32_t checkFatal;
};

int32_t PressControl(PressRequest request);

// The requests the loader's driver makes, in its order: setup before the first record (the
// 4096-byte input buffer of level 0), one run per compressed record, teardown after the last.
// Blocks are checked, and a failed check abandons the run.
PressRequest PressSetupRequest();
PressRequest PressRecordRequest(FileHandle input, FileHandle output, uint32_t packedSize,
                                uint32_t originalSize);
PressRequest PressTeardownRequest();

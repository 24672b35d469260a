// The press engine's only entry point: set up, expand one compressed record per call, tear down.
#pragma once

#include "press/decode/callbacks.h"
#include "press/decode/reports.h"

#include <cstdint>

constexpr int32_t PRESS_BUFFER2 = 1;
constexpr int32_t PRESS_EXPAND = 2;
constexpr int32_t PRESS_SETUP = 4;
constexpr int32_t PRESS_TEARDOWN = 8;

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

// The packer's calls (native only, never in the loader): it runs the engine record by record as
// the loader's driver does, explains why a run stopped, and expands a record on its own or
// without letting it change the window that the next record reaches back into.
// The number of the engine's last report since the call that forgot it (0: none).
int32_t PressLastReport();
void PressForgetReport();
// The window between runs: PRESS_WINDOW_SIZE bytes, filled, copied out or put back.
void PressFillWindow(uint8_t byte);
void PressCopyWindow(uint8_t* copy);
void PressRestoreWindow(const uint8_t* copy);
// An abandoned run returns before the engine closes its input: closes it.
void PressCloseAbandonedInput();

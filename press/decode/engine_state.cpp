// The engine's shared state, its code tables and the two ways a run ends early: a numbered report
// and the jump back to the run's recovery point.
#include "press/decode/engine_state.h"

#include "runtime/fatal.h"
#include "runtime/memory.h"

// Empty until the first setup: no buffers, no tables, no callbacks.
PER_THREAD PressEngineState PressEngine;
PER_THREAD PressCodeTables PressTables = {};

uint32_t PressAllocTables() {
    // A later setup finds the tables in place.
    if (PressTables.left != nullptr) return 0;
    EMemCalloc(&PressTables.left, 1, TREE_NODES * sizeof(uint16_t), "huf 2");
    EMemCalloc(&PressTables.right, 1, TREE_NODES * sizeof(uint16_t), "huf 3");
    EMemCalloc(&PressTables.literalLengths, 1, PRESS_LITERAL_SYMBOLS, "huf 4");
    EMemCalloc(&PressTables.preLengths, 1, PRESS_PRE_SYMBOLS, "huf 5");
    EMemCalloc(&PressTables.literalTable, 1, (1u << LITERAL_TABLE_BITS) * sizeof(uint16_t),
               "huf 7");
    EMemCalloc(&PressTables.preTable, 1, (1u << PRE_TABLE_BITS) * sizeof(uint16_t), "huf 10");
    return 0;
}

uint32_t PressFreeTables() {
    if (PressTables.left == nullptr) return 0;
    __EMemFree(&PressTables.left);
    __EMemFree(&PressTables.right);
    __EMemFree(&PressTables.literalLengths);
    __EMemFree(&PressTables.preLengths);
    // The lookup tables are the ones a runaway fill would overrun; check them on the way out.
    __EMemCheck(PressTables.literalTable);
    __EMemFree(&PressTables.literalTable);
    __EMemCheck(PressTables.preTable);
    __EMemFree(&PressTables.preTable);
    return 0;
}

void PressReport(int32_t number, PressChannel channel) {
    PressEngine.lastReport = number;
    const char* text = FatalErrorCode(number, FATAL_LIST_END);
    PressTextCallback callback =
        channel == PRESS_TO_MESSAGE ? PressEngine.messageCallback : PressEngine.errorCallback;
    if (callback == nullptr) callback = DefaultEngineCallback;
    callback(text);
}

void PressAbandonRun(PressRecovery* recovery) {
    if (recovery == nullptr) {
        // No run to return to: end the process rather than go on with refused input.
        FatalErrorCode(PressEngine.lastReport, FATAL_LIST_END);
    }
    longjmp(recovery->point, 1);
}

// The engine's process-wide state: callbacks, buffers, the current run's handles and counts, the
// six code tables, numbered reports and the recovery point that abandons a run.
#pragma once

#include "press/decode/callbacks.h"
#include "press/decode/reports.h"
#include "press/format.h"
#include "runtime/thread_storage.h"

#include <csetjmp>
#include <cstdint>

// The lh5 alphabet and the tables built from it.
constexpr uint32_t PRESS_WINDOW_MASK = PRESS_WINDOW_SIZE - 1;
constexpr uint32_t TREE_NODES = 2 * PRESS_LITERAL_SYMBOLS - 1;
constexpr uint32_t LITERAL_TABLE_BITS = 12;
constexpr uint32_t PRE_TABLE_BITS = 8;

// Which of the two resolved callbacks a report goes to.
enum PressChannel : uint32_t { PRESS_TO_MESSAGE, PRESS_TO_ERROR };

// Where an abandoned run returns to. Only trivially destructible state lies between it and
// any abandon, because leaving is a longjmp.
struct PressRecovery {
    jmp_buf point;
};

struct PressEngineState {
    PressTextCallback messageCallback = nullptr;
    PressTextCallback errorCallback = nullptr;
    int32_t idleFlag = 0;
    uint32_t inputBufferSize = 0;
    uint32_t buffer2Size = 0;
    uint8_t* inputBuffer = nullptr; // "press 1"
    uint8_t* buffer2 = nullptr;     // "press 2"
    uint8_t* window = nullptr;      // "press 3": output chunk and history
    FileHandle inputHandle = NO_FILE;
    FileHandle outputHandle = NO_FILE;
    int32_t packedSize = 0;
    int32_t originalLeft = 0; // output bytes still to produce
    int32_t bitBudget = 0;    // input bytes the bit reader may still fetch
    int32_t lastReport = 0;   // number of the report in progress, for diagnostics
};

struct PressCodeTables {
    uint16_t* left;          // "huf 2": tree left links, shared by all three codes
    uint16_t* right;         // "huf 3": tree right links
    uint8_t* literalLengths; // "huf 4"
    uint8_t* preLengths;     // "huf 5": pre-tree, later position lengths
    uint16_t* literalTable;  // "huf 7": 12-bit lookup
    uint16_t* preTable;      // "huf 10": 8-bit lookup, pre-tree then positions
};

extern PER_THREAD PressEngineState PressEngine;
extern PER_THREAD PressCodeTables PressTables;

uint32_t PressAllocTables();
uint32_t PressFreeTables();

// Reports a numbered error through FatalErrorCode, which ends the process in this system, and
// hands its text to the chosen callback.
void PressReport(int32_t number, PressChannel channel);

// Leaves the current run for its recovery point; PressControl then returns 1.
[[noreturn]] void PressAbandonRun(PressRecovery* recovery);

// The engine's numbered reports: what stopped a run, for the engine's own layers and, through
// control.h, for a caller that explains the stop.
#pragma once

#include <cstdint>

constexpr int32_t PRESS_ERR_NO_BUFFER = 505;        // a run asks for a buffer never set up
constexpr int32_t PRESS_ERR_LEVEL = 506;            // setup with an unknown level
constexpr int32_t PRESS_ERR_NO_INPUT = 507;         // no input handle and no source of pieces
constexpr int32_t PRESS_ERR_NO_OUTPUT = 508;        // no output handle
constexpr int32_t PRESS_ERR_NOTHING_ASKED = 511;    // neither expansion nor buffer 2
constexpr int32_t PRESS_ERR_INCOMPLETE = 2450;      // code lengths that do not fill the code space
constexpr int32_t PRESS_ERR_LENGTH = 2451;          // a code length above 16
constexpr int32_t PRESS_ERR_OVERSUBSCRIBED = 2452;  // code space a multiple of 65536 above it
constexpr int32_t PRESS_ERR_PRE_COUNT = 2453;       // a pre-tree/position count above 19
constexpr int32_t PRESS_ERR_LITERAL_COUNT = 2454;   // a literal/length count above 510
constexpr int32_t PRESS_ERR_ZERO_RUN = 2455;        // a run of zero lengths past entry 510
constexpr int32_t PRESS_ERR_SINGLE_SYMBOL = 2456;   // a one-symbol code naming no symbol
constexpr int32_t PRESS_ERR_REOPEN = 41350;         // input opened while open
constexpr int32_t PRESS_ERR_PAST_END = 41352;       // a further request past the end of input
constexpr int32_t PRESS_ERR_SHORT_READ = 41353;     // a short or failed read
constexpr int32_t PRESS_ERR_ONE_BYTE_BLOCK = 41354; // a last block too short for its check
constexpr int32_t PRESS_ERR_EMPTY_PIECE = 41355;    // nextPiece answered a piece of size 0
constexpr int32_t PRESS_ERR_CHECK_FATAL = 41390;    // a block fails its check, run abandoned
constexpr int32_t PRESS_ERR_CHECK = 41391;          // a block fails its check, run goes on

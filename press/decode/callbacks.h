// The callback types of a press request: where the engine's texts go, and the source of the
// next piece of input. Below control.h, so that the engine's own headers need not include it.
#pragma once

#include "platform/platform.h"

#include <cstdint>

typedef void (*PressTextCallback)(const char* text);
typedef void (*PressNextPiece)(FileHandle* handle, int32_t* packedSize, int32_t* originalSize,
                               int32_t* exactSize);

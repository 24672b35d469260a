// The packer's calls into the engine's state (native only): its last report, its window between
// runs, and the input that an abandoned run left open.
#include "press/decode/control.h"

#include "press/decode/engine_state.h"
#include "press/decode/input.h"

#include <cstring>

int32_t PressLastReport() {
    return PressEngine.lastReport;
}

void PressForgetReport() {
    PressEngine.lastReport = 0;
}

void PressFillWindow(uint8_t byte) {
    std::memset(PressEngine.window, byte, PRESS_WINDOW_SIZE);
}

void PressCopyWindow(uint8_t* copy) {
    std::memcpy(copy, PressEngine.window, PRESS_WINDOW_SIZE);
}

void PressRestoreWindow(const uint8_t* copy) {
    std::memcpy(PressEngine.window, copy, PRESS_WINDOW_SIZE);
}

void PressCloseAbandonedInput() {
    PressInputClose();
}

// The press engine's window as the loader's driver leaves it between records, advanced over
// each record the engine expands.
#include "press/encode/loader_window.h"

#include "library/record_name.h"
#include "library/record_rules.h"

#include <algorithm>
#include <cstring>

LoaderWindow::LoaderWindow() {
    std::memset(window, 0, sizeof(window));
}

bool LoaderWindow::Expands(const char* name, bool compressed) const {
    if (atFront && SameNameIgnoringCase(name, PASSED_OVER_NAME)) return false;
    // Whether a splash is pending changes only where a record goes, never whether it is read.
    return compressed && ClassifyRecord(name, fileIndex, true) != RecordRule::SkipData;
}

bool LoaderWindow::StartRecord(const char* name, bool compressed) {
    expanding = Expands(name, compressed);
    if (atFront && SameNameIgnoringCase(name, PASSED_OVER_NAME)) return false;
    atFront = false;
    ++fileIndex;
    return expanding;
}

void LoaderWindow::Put(uint64_t at, const uint8_t* data, size_t size) {
    if (!expanding) return;
    // Only the last window's worth can survive the record.
    if (size > PRESS_WINDOW_SIZE) {
        at += size - PRESS_WINDOW_SIZE;
        data += size - PRESS_WINDOW_SIZE;
        size = PRESS_WINDOW_SIZE;
    }
    uint32_t position = static_cast<uint32_t>(at % PRESS_WINDOW_SIZE);
    while (size > 0) {
        const size_t take = std::min<size_t>(size, PRESS_WINDOW_SIZE - position);
        std::memcpy(window + position, data, take);
        data += take;
        size -= take;
        position = 0;
    }
}

void LoaderWindow::AddRecord(const char* name, bool compressed, const uint8_t* data, size_t size) {
    if (StartRecord(name, compressed)) Put(0, data, size);
}

// The loader's file-count slot: a streaming search over a file, and the text of the count.
#include "pack/setup/count_slot.h"

#include <algorithm>
#include <cstring>

#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"

namespace {

constexpr size_t SCAN_CHUNK = 65536;

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Calls match(window, byteBefore) for every window of FILE_COUNT_SLOT_BYTES bytes; byteBefore is -1
// at the start of the file. Reads in chunks, keeping only a window's worth between them.
template <class Match> std::vector<uint64_t> ScanSlots(int fd, uint64_t length, Match match) {
    std::vector<uint64_t> hits;
    std::vector<uint8_t> buffer;
    uint64_t base = 0; // file offset of buffer[0]
    uint64_t next = 0; // file offset of the next window to test
    uint64_t readAt = 0;
    uint8_t chunk[SCAN_CHUNK];
    while (readAt < length) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(SCAN_CHUNK, length - readAt));
        const ssize_t got = OsReadAt(fd, chunk, want, readAt);
        if (got < 0) throw CliError("read failed: " + SystemErrorText());
        if (got == 0) break;
        readAt += static_cast<uint64_t>(got);
        buffer.insert(buffer.end(), chunk, chunk + got);
        for (; next + FILE_COUNT_SLOT_BYTES <= base + buffer.size(); ++next) {
            const size_t i = static_cast<size_t>(next - base);
            const int before = next == 0 ? -1 : buffer[i - 1];
            if (match(&buffer[i], before)) hits.push_back(next);
        }
        // Keep the byte before the next window and everything after it.
        const size_t keepFrom = next == 0 ? 0 : static_cast<size_t>(next - 1 - base);
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(keepFrom));
        base += keepFrom;
    }
    return hits;
}

} // namespace

std::vector<uint64_t> FindInitialCountSlots(int fd, uint64_t length) {
    return ScanSlots(fd, length, [](const uint8_t* window, int) {
        return std::memcmp(window, FILE_COUNT_SLOT_INITIAL.text, FILE_COUNT_SLOT_BYTES) == 0;
    });
}

std::vector<uint64_t> FindCountSlotCandidates(int fd, uint64_t length) {
    return ScanSlots(fd, length, [](const uint8_t* window, int before) {
        if (IsDigit(before)) return false;
        for (size_t i = 0; i < FILE_COUNT_SLOT_DIGITS; ++i)
            if (!IsDigit(window[i])) return false;
        return window[FILE_COUNT_SLOT_DIGITS] == 0;
    });
}

std::string CountSlotText(uint32_t count) {
    return FileCountSlotFor(count).text;
}

uint32_t CountSlotValue(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return static_cast<uint32_t>(value);
}

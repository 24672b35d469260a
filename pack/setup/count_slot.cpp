// The loader's file-count slot: a streaming search over a file, the slot's forms in the loader's
// data, and the count as the loader's atol reads it.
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

// The white space that the C runtime's isspace skips in the "C" locale.
bool IsBlank(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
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

bool IsCountSlotForm(const uint8_t* bytes, size_t available, int before) {
    if (IsDigit(before) || IsBlank(before) || before == '+' || before == '-') return false;
    const size_t size = std::min<size_t>(available, FILE_COUNT_SLOT_BYTES);
    size_t i = 0;
    while (i < size && IsBlank(bytes[i])) ++i;
    if (i < size && (bytes[i] == '+' || bytes[i] == '-')) ++i;
    const size_t digits = i;
    while (i < size && IsDigit(bytes[i])) ++i;
    return i > digits && i < size && bytes[i] == 0;
}

int32_t CountSlotValue(const std::string& text) {
    // msvcrt's atol: blanks, a sign, then digits to the first other character, summed in 32
    // bits without a check for overflow.
    size_t i = 0;
    while (i < text.size() && IsBlank(static_cast<unsigned char>(text[i]))) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    uint32_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

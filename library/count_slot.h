// The file-count slot in the loader's initialised data: its initial text, its size and the
// form of a recorded count. The loader reads it; the packer finds it and writes it.
#pragma once

#include <cstdint>

constexpr uint32_t FILE_COUNT_SLOT_DIGITS = 10;
constexpr uint32_t FILE_COUNT_SLOT_BYTES = FILE_COUNT_SLOT_DIGITS + 1; // with the terminator
// What the initial text reads as: the count is not recorded.
constexpr int32_t FILE_COUNT_UNKNOWN = 123456789;

struct FileCountSlotText {
    char text[FILE_COUNT_SLOT_BYTES];
};
constexpr FileCountSlotText FILE_COUNT_SLOT_INITIAL = {"0123456789"};

// A recorded count as the packer writes it: ten digits with leading zeros and the terminator,
// so that the slot keeps its shape and can be found again. The loader reads it as a decimal
// number.
FileCountSlotText FileCountSlotFor(uint32_t count);

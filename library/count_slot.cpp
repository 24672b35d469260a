// The form of a recorded count in the file-count slot.
#include "library/count_slot.h"

FileCountSlotText FileCountSlotFor(uint32_t count) {
    FileCountSlotText slot{};
    for (uint32_t i = FILE_COUNT_SLOT_DIGITS; i-- > 0; count /= 10)
        slot.text[i] = static_cast<char>('0' + count % 10);
    slot.text[FILE_COUNT_SLOT_DIGITS] = '\0';
    return slot;
}

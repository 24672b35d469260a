// The loader's file-count slot: finding the initial text in a loader, the text that create
// writes there, and reading the slot back from a setup executable. The slot's text and form
// are the library's (library/count_slot), under the library's names.
#pragma once

#include "library/count_slot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Offsets of the initial text with its terminator among the first length bytes of fd.
std::vector<uint64_t> FindInitialCountSlots(int fd, uint64_t length);

// Offsets of ten digits and a terminator that follow no digit: the slot, patched by create
// or left as it was.
std::vector<uint64_t> FindCountSlotCandidates(int fd, uint64_t length);

// The count as create writes it: ten digits with leading zeros, so that the slot keeps its
// shape and list can find it again. The loader reads it as a decimal number.
std::string CountSlotText(uint32_t count);

// Whether a slot in one of the forms the loader reads starts at bytes (available of them to the
// end of its data; before is the byte in front, -1 for none): white space, a sign, at least
// one digit and the terminator, within the slot's bytes, behind no part of such a text.
bool IsCountSlotForm(const uint8_t* bytes, size_t available, int before);

// The number the loader reads from slot text, by the rules of its C runtime's atol.
int32_t CountSlotValue(const std::string& text);

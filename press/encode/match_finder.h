// Hash chains over the encoder's sliding buffer: the longest match, or every match that is
// longer than the ones before it, within the 8 KB window.
#pragma once

#include <cstdint>
#include <vector>

struct PressMatch {
    uint16_t length;
    uint16_t distance; // 1 .. 8192
};

class MatchFinder {
  public:
    MatchFinder();
    // Positions are indexes into the caller's buffer; pos + 3 bytes must be present.
    void Insert(const uint8_t* buffer, int32_t pos);
    // The longest match at pos (not yet inserted), at most limit bytes, looking at no more
    // than depth chain entries and stopping early at a match of nice bytes.
    PressMatch Longest(const uint8_t* buffer, int32_t pos, uint32_t limit, uint32_t depth,
                       uint32_t nice) const;
    // Every match at pos that is longer than all nearer ones, shortest first; returns the count
    // (at most out's capacity of 256).
    uint32_t Collect(const uint8_t* buffer, int32_t pos, uint32_t limit, uint32_t depth,
                     uint32_t nice, PressMatch* out) const;
    // The caller moved its buffer down by delta bytes, a multiple of the window size.
    void Slide(int32_t delta);

  private:
    static constexpr uint32_t HASH_BITS = 15;
    std::vector<int32_t> head;
    std::vector<int32_t> prev;
};

// How many bytes at a and b agree, up to limit.
uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit);

// Hash chains over the encoder's sliding buffer: the longest match, or every match that is
// longer than the ones before it, within the 8 KB window.
#include "press/encode/match_finder.h"

#include <bit>
#include <cstring>

namespace {

constexpr int32_t WINDOW = 8192;
constexpr int32_t NO_POSITION = INT32_MIN / 2;

uint32_t Hash3(const uint8_t* p) {
    const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    return (v * 2654435761u) >> (32 - 15);
}

} // namespace

uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t length = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (length + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + length, 8);
            std::memcpy(&y, b + length, 8);
            if (x != y) return length + static_cast<uint32_t>(std::countr_zero(x ^ y)) / 8;
            length += 8;
        }
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

MatchFinder::MatchFinder() : head(size_t{1} << HASH_BITS, NO_POSITION), prev(WINDOW, NO_POSITION) {}

void MatchFinder::Insert(const uint8_t* buffer, int32_t pos) {
    int32_t& first = head[Hash3(buffer + pos)];
    prev[pos & (WINDOW - 1)] = first;
    first = pos;
}

PressMatch MatchFinder::Longest(const uint8_t* buffer, int32_t pos, uint32_t limit, uint32_t depth,
                                uint32_t nice) const {
    // The last of the ever longer matches is the longest.
    PressMatch found[256];
    uint32_t n = Collect(buffer, pos, limit, depth, nice, found);
    return n > 0 ? found[n - 1] : PressMatch{0, 0};
}

uint32_t MatchFinder::Collect(const uint8_t* buffer, int32_t pos, uint32_t limit, uint32_t depth,
                              uint32_t nice, PressMatch* out) const {
    if (limit < 3) return 0;
    const uint8_t* here = buffer + pos;
    uint32_t found = 0;
    uint32_t bestLength = 2;
    for (int32_t cur = head[Hash3(here)]; cur >= pos - WINDOW && depth > 0;
         cur = prev[cur & (WINDOW - 1)], --depth) {
        const uint8_t* there = buffer + cur;
        // One byte past the best so far must agree, or this candidate cannot be longer.
        if (there[bestLength] != here[bestLength] || there[0] != here[0]) continue;
        const uint32_t length = MatchLength(here, there, limit);
        if (length > bestLength) {
            bestLength = length;
            out[found++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(pos - cur)};
            if (length >= nice || length == limit) break;
        }
    }
    return found;
}

void MatchFinder::Slide(int32_t delta) {
    for (int32_t& p : head) p = p - delta < 0 ? NO_POSITION : p - delta;
    for (int32_t& p : prev) p = p - delta < 0 ? NO_POSITION : p - delta;
}

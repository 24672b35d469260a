// Length-limited Huffman code lengths (package-merge) and canonical codes for the encoder.
// Calls: nothing outside the standard library.
#include "press/huffman_build.h"

#include <algorithm>
#include <vector>

namespace {

// A leaf (symbol >= 0) or a package of two items of the previous list.
struct MergeItem {
    uint64_t weight;
    int32_t symbol;
    int32_t left;
    int32_t right;
};

void CountLeaves(const std::vector<MergeItem>& items, int32_t index, uint8_t* lengths) {
    // Packages nest at most maxLength deep, so the recursion is shallow.
    const MergeItem& item = items[index];
    if (item.symbol >= 0) {
        ++lengths[item.symbol];
        return;
    }
    CountLeaves(items, item.left, lengths);
    CountLeaves(items, item.right, lengths);
}

} // namespace

void BuildCodeLengths(const uint32_t* freqs, size_t count, int maxLength, uint8_t* lengths) {
    std::fill(lengths, lengths + count, 0);
    std::vector<MergeItem> items;
    std::vector<int32_t> leaves;
    for (size_t i = 0; i < count; ++i)
        if (freqs[i] != 0) {
            leaves.push_back(static_cast<int32_t>(items.size()));
            items.push_back({freqs[i], static_cast<int32_t>(i), -1, -1});
        }
    if (leaves.empty()) return;
    if (leaves.size() == 1) {
        lengths[items[0].symbol] = 1;
        return;
    }
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](int32_t a, int32_t b) { return items[a].weight < items[b].weight; });

    // Package-merge: each round pairs the current list into packages and merges them with the
    // leaves; after maxLength - 1 rounds the first 2n - 2 items give every symbol's length.
    std::vector<int32_t> list = leaves;
    for (int round = 1; round < maxLength; ++round) {
        std::vector<int32_t> packages;
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            packages.push_back(static_cast<int32_t>(items.size()));
            items.push_back(
                {items[list[i]].weight + items[list[i + 1]].weight, -1, list[i], list[i + 1]});
        }
        std::vector<int32_t> merged;
        merged.reserve(leaves.size() + packages.size());
        std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
                   std::back_inserter(merged),
                   [&](int32_t a, int32_t b) { return items[a].weight < items[b].weight; });
        list.swap(merged);
    }
    const size_t selected = 2 * leaves.size() - 2;
    for (size_t i = 0; i < selected; ++i) CountLeaves(items, list[i], lengths);
}

void BuildCanonicalCodes(const uint8_t* lengths, size_t count, uint16_t* codes) {
    uint32_t lengthCount[18] = {};
    for (size_t i = 0; i < count; ++i) ++lengthCount[lengths[i]];
    lengthCount[0] = 0;
    uint32_t next[18] = {};
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        code = (code + lengthCount[len - 1]) << 1;
        next[len] = code;
    }
    for (size_t i = 0; i < count; ++i)
        codes[i] = lengths[i] == 0 ? 0 : static_cast<uint16_t>(next[lengths[i]]++);
}

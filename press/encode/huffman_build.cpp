// Length-limited Huffman code lengths (Huffman, package-merge where the limit binds) and
// canonical codes for the encoder.
#include "press/encode/huffman_build.h"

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

// Plain Huffman lengths by the two-queue method over the sorted leaves; gives the longest.
int HuffmanLengths(const std::vector<MergeItem>& items, const std::vector<int32_t>& sorted,
                   uint8_t* lengths) {
    const size_t n = sorted.size();
    std::vector<uint64_t> weight(2 * n - 1);
    std::vector<int32_t> parent(2 * n - 1, -1);
    for (size_t i = 0; i < n; ++i) weight[i] = items[sorted[i]].weight;
    size_t leaf = 0, inner = n, made = n;
    auto takeSmallest = [&]() {
        if (leaf < n && (inner == made || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    while (made < 2 * n - 1) {
        const size_t a = takeSmallest();
        const size_t b = takeSmallest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<int32_t>(made);
        ++made;
    }
    // Parents come after their children, so depths fill in from the root down.
    std::vector<int> depth(2 * n - 1, 0);
    int longest = 0;
    for (size_t i = 2 * n - 1; i-- > 0;) {
        if (parent[i] >= 0) depth[i] = depth[parent[i]] + 1;
        if (i < n) {
            longest = std::max(longest, depth[i]);
            lengths[items[sorted[i]].symbol] = static_cast<uint8_t>(std::min(depth[i], 255));
        }
    }
    return longest;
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
    // Plain Huffman is optimal when it fits; package-merge only when the limit binds.
    if (HuffmanLengths(items, leaves, lengths) <= maxLength) return;
    std::fill(lengths, lengths + count, 0);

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

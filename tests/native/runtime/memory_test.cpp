// The checked allocator: size limits, zero fill, the registry's refusals and EMemCallocBest.
#include "runtime/memory.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

const char MEMORY_BOX[] = "Korvane Memory Error";

std::string MemoryReport(const std::string& message, const std::string& function) {
    return FatalOutput(MEMORY_BOX, "Fatal internal memory error: " + message +
                                       "\nCalling Function: " + function);
}

TEST(Memory, BucketWeighsTheLowByteMost) {
    EXPECT_EQ(RegistryBucket(1), 64u);
    EXPECT_EQ(RegistryBucket(0x00650010), 162u);
    EXPECT_EQ(RegistryBucket(0x12345678), 209u);
}

TEST(Memory, LargestBlockIsZeroFilledAndFreeClearsTheVariable) {
    unsigned char* block = nullptr;
    ASSERT_EQ(EMemCalloc(&block, 1, MAX_BLOCK_BYTES, "test"), 0u);
    for (uint32_t i = 0; i < MAX_BLOCK_BYTES; ++i) ASSERT_EQ(block[i], 0) << i;
    __EMemCheck(block);
    __EMemFree(&block);
    EXPECT_EQ(block, nullptr);
}

TEST(MemoryDeathTest, SizeLimitsEndTheRunWhateverTheTag) {
    struct Case {
        uint32_t count, size;
        const char* message;
    } cases[] = {
        {1, 65535, "Internal memory error: Block too large to allocate"},
        {256, 256, "Internal memory error: Block too large to allocate"},
        {0x40000001, 4, "Internal memory error: Block too large to allocate"}, // 4 modulo 2^32
        {0, 10, "Internal memory error: Attempted to allocate zero-len block"},
        {10, 0, "Internal memory error: Attempted to allocate zero-len block"},
        {0, 70000, "Internal memory error: Attempted to allocate zero-len block"},
    };
    for (const Case& c : cases) {
        void* block = nullptr;
        EXPECT_EXIT(EMemCalloc(&block, c.count, c.size, nullptr), testing::ExitedWithCode(1),
                    MemoryReport(c.message, "EMemCalloc"))
            << c.count << " x " << c.size;
    }
}

TEST(MemoryDeathTest, RegistryRefusesWhatItDidNotHandOut) {
    void* block = nullptr;
    ASSERT_EQ(EMemCalloc(&block, 1, 64, "test"), 0u);
    void* copy = block;
    __EMemFree(&block);
    EXPECT_EXIT(__EMemFree(&block), testing::ExitedWithCode(1),
                MemoryReport("Attempt to free unallocated memory", "__EMemFree"));
    EXPECT_EXIT(__EMemCheck(nullptr), testing::ExitedWithCode(1),
                MemoryReport("Block checking called on a NULL pointer", "__EMemCheck"));

    char* inside = nullptr;
    ASSERT_EQ(EMemCalloc(&inside, 1, 64, "test"), 0u);
    char* interior = inside + 8;
    const std::string notOurs =
        MemoryReport("Memory check failed, block not allocated by EMemCalloc()", "__EMemCheck");
    EXPECT_EXIT(__EMemFree(&interior), testing::ExitedWithCode(1), notOurs);
    // A stale copy is refused unless the allocator happened to hand the address out again.
    void* again = nullptr;
    ASSERT_EQ(EMemCalloc(&again, 1, 64, "test"), 0u);
    if (again != copy) {
        EXPECT_EXIT(__EMemFree(&copy), testing::ExitedWithCode(1), notOurs);
    }
}

TEST(Memory, BlocksSharingABucketStayFindableUntilFreed) {
    // More blocks than buckets: two of them share one.
    std::vector<void*> blocks(REGISTRY_BUCKETS + 1);
    for (void*& block : blocks) ASSERT_EQ(EMemCalloc(&block, 1, 16, "test"), 0u);
    size_t older = 0, newer = 0;
    for (size_t i = 0; i < blocks.size() && !newer; ++i)
        for (size_t j = i + 1; j < blocks.size(); ++j)
            if (RegistryBucket(reinterpret_cast<uintptr_t>(blocks[i])) ==
                RegistryBucket(reinterpret_cast<uintptr_t>(blocks[j]))) {
                older = i;
                newer = j;
                break;
            }
    ASSERT_NE(newer, 0u);
    __EMemCheck(blocks[older]);
    __EMemCheck(blocks[newer]);
    // The newer heads the chain, so freeing the older unlinks it through its predecessor.
    __EMemFree(&blocks[older]);
    __EMemCheck(blocks[newer]);
    for (void*& block : blocks)
        if (block) __EMemFree(&block);
}

// A runtime allocator with a fixed amount of memory to give, recording what is asked.
std::vector<size_t> asked;
size_t available = 0;
int failAfterCalls = -1;
void* Limited(size_t count, size_t size) {
    asked.push_back(count * size);
    if (failAfterCalls >= 0 && failAfterCalls-- == 0) return nullptr;
    return count * size <= available ? calloc(count, size) : nullptr;
}

class ShortMemory : public testing::Test {
  protected:
    void SetUp() override {
        asked.clear();
        failAfterCalls = -1;
        MemorySetRawAllocator(Limited);
    }
    void TearDown() override { MemorySetRawAllocator(nullptr); }
};

TEST_F(ShortMemory, BestHalvesUntilItFits) {
    available = 4000;
    void* block = nullptr;
    uint32_t granted = 0;
    ASSERT_EQ(EMemCallocBest(&block, 512, 30000, &granted, "ECopyFHLen"), 0u);
    EXPECT_EQ(granted, 3750u);
    // Four block attempts, then the registry entry of the one that fitted.
    EXPECT_EQ(asked, (std::vector<size_t>{30000, 15000, 7500, 3750, asked.back()}));
    __EMemFree(&block);
}

TEST_F(ShortMemory, BestTriesEveryHalfThenTheMinimum) {
    available = 0;
    void* block = reinterpret_cast<void*>(1);
    uint32_t granted = 7;
    EXPECT_EQ(EMemCallocBest(&block, 512, 30720, &granted, nullptr), 1u);
    EXPECT_EQ(asked, (std::vector<size_t>{30720, 15360, 7680, 3840, 1920, 960, 512}));
    EXPECT_EQ(block, reinterpret_cast<void*>(1));
    EXPECT_EQ(granted, 7u);
}

TEST_F(ShortMemory, ShortageWithoutATagComesBack) {
    available = 0;
    void* block = nullptr;
    EXPECT_EQ(EMemCalloc(&block, 1, 100, nullptr), 1u);
    EXPECT_EQ(block, nullptr);
}

TEST_F(ShortMemory, ShortageWithATagEndsTheRun) {
    available = 0;
    void* block = nullptr;
    const char tag[] = "Insufficient memory to run this program.  Please ensure that you have at "
                       "least 1500K of free RAM under Windows.";
    EXPECT_EXIT(EMemCalloc(&block, 1, 16384, tag), testing::ExitedWithCode(1),
                MemoryReport("Out of memory in EMemCalloc", tag));
    EXPECT_EXIT(EMemCallocBest(&block, 512, 30000, nullptr, "ECopyFHLen"),
                testing::ExitedWithCode(1), FatalOutput("Ostrel Error", "ECopyFHLen"));
}

TEST_F(ShortMemory, NoRoomForARegistryEntry) {
    available = 1000;
    failAfterCalls = 1; // the block comes, its entry does not
    void* block = nullptr;
    EXPECT_EXIT(EMemCalloc(&block, 1, 100, "test"), testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", "s_calloc:new_block"));
}

} // namespace

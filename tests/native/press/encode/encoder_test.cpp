// The encoder's parts on their own: length-limited code lengths, canonical codes, the checked
// block form, streaming in pieces, and the format's special forms in the bytes written.
#include "library/crc16.h"
#include "press/encode/huffman_build.h"
#include "tests/native/press/encode/encoder_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <queue>

namespace encoder_tests {
namespace {

// Kraft sum in units of 2^-16: a complete code gives exactly 65536.
uint64_t KraftSum(const std::vector<uint8_t>& lengths) {
    uint64_t sum = 0;
    for (uint8_t l : lengths)
        if (l != 0) sum += uint64_t{1} << (16 - l);
    return sum;
}

uint64_t CodedSize(const std::vector<uint32_t>& freqs, const std::vector<uint8_t>& lengths) {
    uint64_t total = 0;
    for (size_t i = 0; i < freqs.size(); ++i) total += uint64_t{freqs[i]} * lengths[i];
    return total;
}

// Unlimited Huffman cost: the sum of all merged weights.
uint64_t HuffmanCost(const std::vector<uint32_t>& freqs) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> queue;
    for (uint32_t f : freqs)
        if (f != 0) queue.push(f);
    uint64_t cost = 0;
    while (queue.size() > 1) {
        const uint64_t a = queue.top();
        queue.pop();
        const uint64_t b = queue.top();
        queue.pop();
        cost += a + b;
        queue.push(a + b);
    }
    return cost;
}

std::vector<uint8_t> Lengths(const std::vector<uint32_t>& freqs, int limit) {
    std::vector<uint8_t> lengths(freqs.size());
    BuildCodeLengths(freqs.data(), freqs.size(), limit, lengths.data());
    return lengths;
}

TEST(HuffmanBuild, SkewedFrequenciesStayWithinTheLimitAndComplete) {
    // Fibonacci weights would give a 39-deep tree without the limit.
    std::vector<uint32_t> freqs(40);
    freqs[0] = freqs[1] = 1;
    for (size_t i = 2; i < 30; ++i) freqs[i] = freqs[i - 1] + freqs[i - 2];
    for (size_t i = 30; i < 40; ++i) freqs[i] = 1; // and some rare symbols
    const std::vector<uint8_t> lengths = Lengths(freqs, 16);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 16);
    EXPECT_EQ(KraftSum(lengths), 65536u);
    for (uint8_t l : lengths) EXPECT_GE(l, 1);
}

TEST(HuffmanBuild, MatchesUnlimitedHuffmanWhenTheLimitDoesNotBind) {
    std::vector<uint32_t> freqs(510, 0);
    const Bytes noise = Noise(2000, 21);
    for (size_t i = 0; i < 300; ++i) freqs[i * 17 % 510] = 1 + noise[i] * noise[i + 1000] % 977;
    const std::vector<uint8_t> lengths = Lengths(freqs, 16);
    EXPECT_EQ(CodedSize(freqs, lengths), HuffmanCost(freqs));
    EXPECT_EQ(KraftSum(lengths), 65536u);
    for (size_t i = 0; i < freqs.size(); ++i) EXPECT_EQ(lengths[i] == 0, freqs[i] == 0) << i;
}

TEST(HuffmanBuild, DegenerateAlphabets) {
    EXPECT_EQ(Lengths({0, 0, 0}, 16), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(Lengths({0, 5, 0}, 16), (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(Lengths({3, 0, 9}, 16), (std::vector<uint8_t>{1, 0, 1}));
}

TEST(HuffmanBuild, CanonicalCodesInTheEnginesOrder) {
    // Shorter codes first; equal lengths in ascending symbol order.
    const uint8_t lengths[] = {3, 1, 3, 2, 0};
    uint16_t codes[5];
    BuildCanonicalCodes(lengths, 5, codes);
    EXPECT_EQ(codes[1], 0b0);
    EXPECT_EQ(codes[3], 0b10);
    EXPECT_EQ(codes[0], 0b110);
    EXPECT_EQ(codes[2], 0b111);
}

struct CheckedCase {
    size_t dataSize;
    size_t checkedSize;
};

TEST(CheckBlockWriter, CutsAfterEvery4094DataBytesWithTheBlockCrc) {
    const CheckedCase cases[] = {{0, 0},       {1, 3},       {4093, 4095},  {4094, 4096},
                                 {4095, 4099}, {8188, 8192}, {10000, 10006}};
    for (const CheckedCase& c : cases) {
        SCOPED_TRACE(c.dataSize);
        const Bytes data = Noise(c.dataSize, 2);
        const Bytes checked = Checked(data);
        ASSERT_EQ(checked.size(), c.checkedSize);
        Bytes stripped;
        for (size_t at = 0; at < checked.size(); at += 4096) {
            const size_t block = std::min<size_t>(4096, checked.size() - at);
            ASSERT_GT(block, 2u);
            // Check bytes stored most significant first make the whole block's CRC 0.
            uint16_t crc = CRC_INIT;
            Crc16Update(&crc, checked.data() + at, static_cast<uint32_t>(block));
            EXPECT_EQ(crc, 0) << "block at " << at;
            stripped.insert(stripped.end(), checked.begin() + at, checked.begin() + at + block - 2);
        }
        EXPECT_TRUE(stripped == data);
    }
}

TEST(CheckBlockWriter, OutputDoesNotDependOnHowTheDataArrive) {
    const Bytes data = Noise(12345, 4);
    VectorSink sink;
    CheckBlockWriter writer(sink);
    size_t at = 0;
    for (size_t step = 1; at < data.size(); step = step * 3 + 1) {
        const size_t take = std::min(step, data.size() - at);
        writer.Put(data.data() + at, take);
        at += take;
    }
    writer.Finish();
    EXPECT_TRUE(sink.bytes == Checked(data));
    EXPECT_EQ(writer.BytesWritten(), sink.bytes.size());
}

TEST(PressEncoder, StreamDoesNotDependOnHowTheDataArrive) {
    // Small pieces cross every buffer fill and slide of the window.
    Bytes data = Noise(50000, 8);
    for (const InputCase& c : EdgeCases())
        if (c.name == "mixed_300k") data.insert(data.end(), c.data.begin(), c.data.end());
    for (PressLevel level : {PressLevel::Fast, PressLevel::Normal, PressLevel::Best}) {
        SCOPED_TRACE(LevelName(level));
        EXPECT_TRUE(Compress(data, level, 4097) == Compress(data, level));
        EXPECT_TRUE(Compress(Bytes(data.begin(), data.begin() + 3000), level, 1) ==
                    Compress(Bytes(data.begin(), data.begin() + 3000), level));
    }
}

TEST(PressEncoder, EmptyInputGivesAnEmptyStream) {
    for (PressLevel level : {PressLevel::Fast, PressLevel::Normal, PressLevel::Best}) {
        EXPECT_TRUE(Compress({}, level).empty());
        EXPECT_TRUE(Checked(Compress({}, level)).empty());
    }
}

TEST(PressEncoder, OneByteUsesTheSingleSymbolFormsAndOnePaddingByte) {
    // Block size 1; pre-tree count 0 and symbol 0; literal/length count 0 and symbol 0x41;
    // position count 0 and symbol 0; zero bits to the byte; then the padding byte.
    const Bytes expected = {0x00, 0x01, 0x00, 0x00, 0x04, 0x10, 0x00, 0x00};
    for (PressLevel level : {PressLevel::Fast, PressLevel::Normal, PressLevel::Best})
        EXPECT_TRUE(Compress({0x41}, level) == expected) << LevelName(level);
}

TEST(PressEncoder, FindsMatchesAtTheFullWindowDistance) {
    // Noise repeated at a distance of exactly 8192 bytes compresses only through such matches.
    const Bytes window = Noise(8192, 11);
    Bytes data = window;
    data.insert(data.end(), window.begin(), window.end());
    for (PressLevel level : {PressLevel::Fast, PressLevel::Normal, PressLevel::Best}) {
        const size_t once = Compress(window, level).size();
        EXPECT_LT(Compress(data, level).size(), once + 400) << LevelName(level);
    }
}

TEST(PressEncoder, BestIsSmallerThanNormalIsSmallerThanFastOnRealData) {
    const std::vector<InputCase> cases = RealFileCases();
    if (cases.empty()) GTEST_SKIP() << "no Wine DLLs or licence texts on this machine";
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t fast = CompressedCase(c, PressLevel::Fast).size();
        const size_t normal = CompressedCase(c, PressLevel::Normal).size();
        const size_t best = CompressedCase(c, PressLevel::Best).size();
        EXPECT_LT(normal, fast);
        EXPECT_LT(best, normal);
    }
}

} // namespace
} // namespace encoder_tests

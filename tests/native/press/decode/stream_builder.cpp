// Hand-made lh5 streams for the decoder's tests.
#include "tests/native/press/decode/stream_builder.h"

#include <stdexcept>

namespace press_test {

void BitWriter::Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        bits_++;
    }
}

std::vector<uint8_t> BitWriter::bytes() const {
    return bytes_;
}

Code::Code(std::vector<uint8_t> lengthList) : lengths(std::move(lengthList)) {
    codes.assign(lengths.size(), 0);
    uint32_t next = 0;
    for (int len = 1; len <= 16; len++) {
        for (size_t s = 0; s < lengths.size(); s++) {
            if (lengths[s] == len) codes[s] = next++;
        }
        next <<= 1;
    }
}

void Code::Put(BitWriter* writer, uint32_t symbol) const {
    if (symbol >= lengths.size() || lengths[symbol] == 0) throw std::logic_error("no code");
    writer->Put(codes[symbol], lengths[symbol]);
}

static void PutLength(BitWriter* writer, uint32_t length) {
    if (length < 7) {
        writer->Put(length, 3);
        return;
    }
    writer->Put(7, 3);
    for (uint32_t i = 7; i < length; i++) writer->Put(1, 1);
    writer->Put(0, 1);
}

void PutPreLengths(BitWriter* writer, const std::vector<uint8_t>& lengths, int nbit, int special,
                   uint32_t extraZeros) {
    writer->Put(static_cast<uint32_t>(lengths.size()), nbit);
    for (size_t i = 0; i < lengths.size(); i++) {
        PutLength(writer, lengths[i]);
        if (static_cast<int>(i) + 1 == special) {
            writer->Put(extraZeros, 2);
            i += extraZeros;
        }
    }
}

void PutSingle(BitWriter* writer, int nbit, uint32_t symbol) {
    writer->Put(0, nbit);
    writer->Put(symbol, nbit);
}

void PutCharLengths(BitWriter* writer, const std::vector<uint8_t>& lengths, const Code& preTree) {
    writer->Put(static_cast<uint32_t>(lengths.size()), 9);
    for (uint8_t length : lengths) preTree.Put(writer, length == 0 ? 0 : length + 2u);
}

static std::vector<uint8_t> FullLiteralLengths() {
    std::vector<uint8_t> lengths(510, 9);
    lengths[0] = lengths[1] = 8;
    return lengths;
}

static std::vector<uint8_t> FullPositionLengths() {
    std::vector<uint8_t> lengths(14, 4);
    lengths[0] = lengths[1] = 3;
    return lengths;
}

static std::vector<uint8_t> FullPreTreeLengths() {
    // The literal/length lengths 8 and 9 travel as pre-tree symbols 10 and 11.
    std::vector<uint8_t> lengths(12, 0);
    lengths[10] = lengths[11] = 1;
    return lengths;
}

FullBlock::FullBlock()
    : preTree(FullPreTreeLengths()), literals(FullLiteralLengths()),
      positions(FullPositionLengths()) {}

void FullBlock::PutHeader(BitWriter* writer, uint32_t blockSize) const {
    writer->Put(blockSize, 16);
    PutPreLengths(writer, preTree.lengths, 5, 3);
    PutCharLengths(writer, literals.lengths, preTree);
    PutPreLengths(writer, positions.lengths, 4, -1);
}

void FullBlock::PutLiteral(BitWriter* writer, uint8_t byte) const {
    literals.Put(writer, byte);
}

void FullBlock::PutMatch(BitWriter* writer, uint32_t length, uint32_t distance) const {
    literals.Put(writer, length + 253);
    if (distance == 0) {
        positions.Put(writer, 0);
        return;
    }
    uint32_t p = 1;
    while ((distance >> p) != 0) p++;
    positions.Put(writer, p);
    writer->Put(distance - (1u << (p - 1)), static_cast<int>(p - 1));
}

} // namespace press_test

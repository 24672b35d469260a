// Writes hand-made lh5 streams for the decoder's tests: a bit writer, canonical codes from
// lengths, and the three length lists of a block header in their on-stream forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace press_test {

class BitWriter {
  public:
    // Appends the low n bits of value, most significant first.
    void Put(uint32_t value, int n);
    // The bytes so far, the last one completed with zero bits.
    std::vector<uint8_t> bytes() const;
    size_t bitCount() const { return bits_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// Canonical codes: shorter first, equal lengths in ascending symbol order.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    explicit Code(std::vector<uint8_t> lengths);
    void Put(BitWriter* writer, uint32_t symbol) const;
};

// A pre-tree or position list of explicit lengths: count, 3-bit lengths (7 and up in unary),
// and after entry special the 2-bit count of further zeros (written as zeros[special]).
void PutPreLengths(BitWriter* writer, const std::vector<uint8_t>& lengths, int nbit, int special,
                   uint32_t extraZeros = 0);
// A one-symbol list: count 0, then the symbol.
void PutSingle(BitWriter* writer, int nbit, uint32_t symbol);
// A literal/length list coded with preTree: each length l as symbol l + 2, zeros as symbol 0.
void PutCharLengths(BitWriter* writer, const std::vector<uint8_t>& lengths, const Code& preTree);

// A general block whose codes cover every literal, every match length and every position:
// literal/length symbols 0 and 1 in 8 bits and the rest in 9, positions 0 and 1 in 3 bits and
// the rest in 4.
struct FullBlock {
    Code preTree;
    Code literals;
    Code positions;
    FullBlock();
    void PutHeader(BitWriter* writer, uint32_t blockSize) const;
    void PutLiteral(BitWriter* writer, uint8_t byte) const;
    // A match of length 3 to 256 copying from distance + 1 bytes back (distance 0 to 8191).
    void PutMatch(BitWriter* writer, uint32_t length, uint32_t distance) const;
};

} // namespace press_test

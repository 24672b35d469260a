// The press encoder (native only, used by ostrel-pack): lh5 streams with static Huffman blocks,
// cut into checked 4096-byte blocks. Streaming, with memory bounded whatever the input size.
#pragma once

#include "press/encode/loader_window.h"
#include "press/format.h"

#include <cstddef>
#include <cstdint>

enum class PressLevel { Fast, Normal, Best };

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Put(const uint8_t* data, size_t size) = 0;
};

class PressEncoder {
  public:
    // With history, matches may reach into the window as the loader leaves it before the record
    // (copied here); without, the stream never reaches before its first byte and decodes alone.
    PressEncoder(PressLevel level, ByteSink& out, const LoaderWindow* history = nullptr);
    ~PressEncoder();
    PressEncoder(const PressEncoder&) = delete;
    PressEncoder& operator=(const PressEncoder&) = delete;
    void Write(const uint8_t* data, size_t size);
    // Flushes the last block and appends the padding byte that the engine's read-ahead needs.
    void Finish();

  private:
    struct State;
    State* state;
};

// Inserts the CRC-16 of each block's data after every 4094 data bytes (and after the last,
// shorter block on Finish): the checked form that the engine verifies and strips.
class CheckBlockWriter : public ByteSink {
  public:
    explicit CheckBlockWriter(ByteSink& out);
    void Put(const uint8_t* data, size_t size) override;
    void Finish();
    uint64_t BytesWritten() const { return written; }

  private:
    ByteSink& out;
    uint8_t block[PRESS_CHECK_BLOCK_SIZE];
    uint32_t filled = 0;
    uint64_t written = 0;
};

// What the fuzz targets share: fatal reports caught as exceptions so that one process tries many
// inputs, inputs as files in memory, and the way a target names a finding.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A fatal report: the box that the loader would have shown.
struct FatalStop {
    std::string caption;
    std::string text;
};

// While it lives, a fatal report throws FatalStop instead of showing a box and exiting.
class FatalReportsThrow {
  public:
    FatalReportsThrow();
    ~FatalReportsThrow();
    FatalReportsThrow(const FatalReportsThrow&) = delete;
    FatalReportsThrow& operator=(const FatalReportsThrow&) = delete;
};

// A file in memory (memfd) holding bytes, positioned at its start; closed with the object.
class MemoryFile {
  public:
    explicit MemoryFile(const Bytes& bytes = {});
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    FileHandle handle() const { return descriptor; }
    uint64_t Position() const;
    Bytes Contents() const;

  private:
    int descriptor;
};

// A defect of the code under test: prints what was seen and aborts, so that libFuzzer keeps the
// input as a reproducer.
[[noreturn]] void Finding(const std::string& what);

} // namespace fuzz

// The setup that create writes: buffered writes with the offset kept alongside, and the
// temporary file beside the output that is renamed into place only when the setup is whole.
#pragma once

#include "pack/base/output_file.h"
#include "press/encode/encode.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Buffered writes to the output descriptor. path: the output as messages call it.
class OutputSink : public ByteSink {
  public:
    OutputSink(int descriptor, const std::string& path) : descriptor(descriptor), path(path) {}

    void Put(const uint8_t* data, size_t size) override;
    void Flush();
    // Drops everything from position on, to write it again.
    void CutBackTo(uint64_t position);
    // Writes over bytes already put (flushing first).
    void WriteAt(uint64_t position, const uint8_t* data, size_t size);
    uint64_t Offset() const { return offset; }

    static constexpr size_t CHUNK = 65536;

  private:
    int descriptor;
    std::string path;
    uint8_t buffer[CHUNK];
    size_t filled = 0;
    uint64_t offset = 0;
};

// The temporary output beside the final one; removed unless Commit renames it into place.
class PendingOutput {
  public:
    explicit PendingOutput(const std::string& finalPath);
    int Descriptor() const { return file.Descriptor(); }
    const std::string& FinalPath() const { return finalPath; }
    // Gives the file the permissions a new file gets (0666 less the umask) and renames it.
    void Commit();

  private:
    std::string finalPath;
    TemporaryFile file;
};

// A file that create reads (an input or the loader), read whole in chunks; a failure to open or
// read it is a message that names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class InputFile {
  public:
    // name: how messages call the file (default: its quoted path).
    explicit InputFile(const std::string& path, const std::string& name = "");
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int Descriptor() const { return descriptor; }

    // Reads the whole file in chunks, handing each to take; gives the byte count.
    template <class Take> uint64_t ReadAll(Take take) {
        uint8_t buffer[CHUNK];
        uint64_t total = 0;
        while (const size_t got = ReadSome(buffer, sizeof buffer)) {
            take(buffer, got);
            total += got;
        }
        return total;
    }

    static constexpr size_t CHUNK = 65536;

  private:
    // Up to size bytes, 0 at the end; throws CliError when the read fails.
    size_t ReadSome(uint8_t* buffer, size_t size);

    std::string name;
    int descriptor;
};

// Reading a setup executable with the loader's own code: the library search, the header walk to
// where the loader's walk ends, and the file-count slot.
#pragma once

#include "library/find_library.h"
#include "library/record_header.h"
#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LibraryRecord {
    uint32_t index;  // as the loader counts: 0 at the library's start
    uint32_t offset; // of the record's signature
    RecordInfo info;
    bool dataComplete = true; // false when the file ends inside the record's data
};

// What is wrong with a library, and the record where it is, when that is known.
struct WalkProblem {
    std::string text; // names the record and its offset
    std::optional<uint32_t> index;
    std::optional<uint32_t> offset;
};

struct LibraryWalk {
    int32_t libraryStart = 0;
    // Where the records below begin when the library's first header is damaged: the next header
    // that the loader's search accepts, further on. They are counted from 0 there.
    std::optional<uint32_t> recordsFrom;
    std::vector<LibraryRecord> records;
    // Why the setup is not whole: a damaged or missing header, data cut short, or a recorded
    // count that disagrees with the records.
    std::optional<WalkProblem> problem;
    // Bytes behind the last record that are no record header (a signature, for example).
    uint32_t trailingBytes = 0;
};

struct CountSlot {
    uint64_t offset;
    std::string text; // up to its terminator
    bool recorded;    // false while it reads as FILE_COUNT_UNKNOWN
    int32_t value;    // as the loader's atol reads it
    uint32_t count;   // the value as the loader compares it, without sign
};

// What a recorded count tells the loader: "the setup records that it holds 3 files".
std::string RecordedCountText(const CountSlot& slot);

class SetupFile {
  public:
    explicit SetupFile(const std::string& path); // throws CliError
    ~SetupFile();
    SetupFile(const SetupFile&) = delete;
    SetupFile& operator=(const SetupFile&) = delete;

    const std::string& Path() const { return path; }
    uint32_t Size() const { return size; }
    FileHandle Handle() const { return handle; }
    int Descriptor() const { return descriptor; }

    // The library search of the loader, then the headers one by one to where the loader's walk
    // ends: the recorded count, or where the library may end (library/library_end). A library
    // that the search finds later than where the loader's image ends has lost its first header.
    LibraryWalk Walk(); // throws CliError
    // The file-count slot among the bytes before the library, when it is found exactly once:
    // in the loader's writable data, in any form its atol reads; failing that, in the form
    // create writes (ten digits), anywhere in those bytes.
    std::optional<CountSlot> FindCountSlot(int32_t libraryStart);

  private:
    // Where the library search lands, and what stands where it should start (the end of the
    // loader's image) when that is not a record the search passes over.
    std::optional<WalkProblem> FirstHeaderProblem(uint32_t located, const LibraryLocation& location,
                                                  std::optional<uint32_t> imageEnd);
    // The headers from recordsFrom, or else libraryStart, to where the loader's walk stops.
    void WalkRecords(LibraryWalk& walk);

    std::string path;
    FileHandle handle = NO_FILE;
    int descriptor = -1; // a second, plain descriptor for the tool's own reads
    uint32_t size = 0;
};

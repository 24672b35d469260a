// Reading a setup executable with the loader's own code: the library search, the header reader,
// the library-end rule, the stored copy and the press engine. The readers give results; the
// engine's fatal reports become exceptions here, so that the tool can name the record and go on
// with the next one.
// Calls: library (find_library, record_header, library_end, crc16), press/decode, runtime/files,
// platform.
#pragma once

#include "library/record_header.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class Progress;

// A fatal report of the loader's code: the text its box would have shown.
struct LoaderFailure : std::runtime_error {
    explicit LoaderFailure(const std::string& text) : std::runtime_error(text) {}
};

// While it lives, a fatal report throws LoaderFailure instead of showing a box and exiting.
class FatalReportsThrow {
  public:
    FatalReportsThrow();
    ~FatalReportsThrow();
    FatalReportsThrow(const FatalReportsThrow&) = delete;
    FatalReportsThrow& operator=(const FatalReportsThrow&) = delete;
};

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
    std::vector<LibraryRecord> records;
    // Why the setup is not whole: a damaged or missing header, data cut short, or a recorded
    // count that disagrees with the records.
    std::optional<WalkProblem> problem;
    // Bytes behind the last record that are no record header (a signature, for example).
    uint32_t trailingBytes = 0;
};

struct CountSlot {
    uint64_t offset;
    std::string text;
    bool recorded; // false while it holds the initial text
    uint32_t count;
};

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
    LibraryWalk Walk();
    // The file-count slot among the bytes before the library, when it is found exactly once.
    std::optional<CountSlot> FindCountSlot(int32_t libraryStart);

  private:
    std::string path;
    FileHandle handle = NO_FILE;
    int descriptor = -1; // a second, plain descriptor for the tool's own reads
    uint32_t size = 0;
};

// The press engine, set up as the loader's driver does, for one record after another of a
// setup, which it reads through a handle of its own. The engine's state belongs to the thread
// (runtime/thread_storage.h): a decoder is made, used and destroyed on one thread, and each
// thread has at most one.
class RecordDecoder {
  public:
    explicit RecordDecoder(const SetupFile& setup); // throws CliError
    ~RecordDecoder();
    RecordDecoder(const RecordDecoder&) = delete;
    RecordDecoder& operator=(const RecordDecoder&) = delete;

    // Runs the record's data through the loader's code, writing the bytes to output (a plain
    // descriptor, or -1 for nowhere), and checks size and data CRC. Gives the reason when the
    // record is bad. The loader's engine keeps its window from one record to the next, as this
    // decoder does. Given readsHistory, the record is expanded on its own, from a clear window,
    // and *readsHistory tells whether its output depends on what came before it (a match that
    // reaches back before the record's start); when it does, the result is not the loader's, and
    // the record must be decoded after the records before it, in order.
    std::optional<std::string> Decode(const LibraryRecord& record, int output, Progress* progress,
                                      bool* readsHistory = nullptr);
    // Brings the window to where the loader's stands after the record, writing nothing: a
    // compressed record is expanded, a stored one leaves the window as it is.
    void PassOver(const LibraryRecord& record);

  private:
    struct Drain;
    struct EngineRun {
        bool abandoned = false; // by a fatal report
        int32_t result = 0;
    };
    void Setup();
    void Teardown();
    // One run of the engine (or the stored copy) over the record's data, from where the input
    // stands, into drain.
    EngineRun Run(const LibraryRecord& record, uint32_t originalSize, Drain& drain);
    bool FirstWindowDiffers(const LibraryRecord& record, const std::vector<uint8_t>& first);

    const std::string& path;
    FileHandle input = NO_FILE;
};

// How many records extract and test work on at once when not told: one per processor, at most
// DEFAULT_JOBS_MAX. MAX_JOBS bounds what they may be told.
constexpr unsigned DEFAULT_JOBS_MAX = 8;
constexpr unsigned MAX_JOBS = 32;
unsigned DefaultJobs();

// Calls work(decoder, item) for every item below count, taken in order by `jobs` threads at once,
// each with a decoder of its own; with one job, on this thread, one item after the other. An
// exception ends the taking of further items; once every thread has stopped, the exception of the
// earliest item is thrown again.
void ForEachRecord(const SetupFile& setup, size_t count, unsigned jobs,
                   const std::function<void(RecordDecoder&, size_t)>& work);

// "stored", "compressed", "deleted" or "method N".
std::string MethodName(uint16_t method);
// The record's position for messages: record 2 ("readme.txt").
std::string RecordLabel(const LibraryRecord& record);
// With its offset: record 2 ("readme.txt", at offset 46210).
std::string RecordPlace(const LibraryRecord& record);
// Where the PE image of the file's loader ends (the end of its last section's data), where the
// packer puts the library; nothing when the file is no PE image or has data the sections do not
// account for (a COFF symbol table).
std::optional<uint32_t> PeImageEnd(int descriptor, uint32_t fileSize);

// The press engine, set up as the loader's driver does, for one record after another of a
// setup, which it reads through a handle of its own.
#pragma once

#include "pack/setup/setup_reader.h"
#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Progress;

// The engine's state belongs to the thread (runtime/thread_storage.h): a decoder is made, used
// and destroyed on one thread, and each thread has at most one.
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
    // Decode from the window as it stands, then puts the window back: for a record whose bytes
    // never enter the loader's window.
    std::optional<std::string> DecodeAside(const LibraryRecord& record, int output,
                                           Progress* progress);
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

// The one order in which the packer decodes records: the loader's. Its engine keeps its window
// from one record to the next, so a record can reach back into the records before it, and what
// the loader passes over never enters that window. extract, test and the splash judge all
// decode through this schedule.
#pragma once

#include "pack/setup/record_decoder.h"
#include "pack/setup/setup_reader.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Progress;

// Whether the loader's engine expands the record into its window: a compressed record that the
// loader does not pass over ("w16.exe" among the first three).
bool LoaderExpands(const LibraryRecord& record);

// Which records a command wants decoded.
enum class Pick {
    None,    // not wanted (still expanded into the window where the loader expands it)
    Any,     // wanted, on any engine, as long as its bytes are the loader's
    InOrder, // wanted after every wanted record before it has been done
};

// One decoding of a picked record, as the schedule runs it.
class RecordRun {
  public:
    RecordRun(RecordDecoder& decoder, const LibraryRecord& record, bool alone)
        : decoder(decoder), record(record), alone(alone) {}
    // The record's bytes into output (a descriptor, or -1 for nowhere), and why they are bad.
    std::optional<std::string> Decode(int output, Progress* progress);
    // After Decode: this run was on an engine of its own and the record's bytes depend on the
    // records before it. Nothing of the run counts; the record comes again, in order.
    bool Again() const { return again; }
    bool Decoded() const { return decoded; }

  private:
    RecordDecoder& decoder;
    const LibraryRecord& record;
    bool alone;
    bool again = false;
    bool decoded = false;
};

// Calls work(i, run) for every picked record i, with jobs engines at once, so that each decoded
// record comes out as the loader's engine makes it: records that need the ones before them
// (and those picked InOrder) are done last, on one engine that expands every record before
// them as the loader does (a record that work leaves undecoded is expanded all the same). work
// is called again for a record whose run says Again. Throws what
// work throws, as ForEachRecord does.
void DecodeInLoaderOrder(const SetupFile& setup, const std::vector<LibraryRecord>& records,
                         const std::vector<Pick>& picks, unsigned jobs,
                         const std::function<void(size_t, RecordRun&)>& work);

// One record of a setup: its header and its data, compressed by the press encoder or stored
// when that is not smaller, with the data CRC of the bytes as they were read.
#pragma once

#include "library/crc16.h"
#include "pack/base/progress.h"
#include "pack/commands/create_inputs.h"
#include "pack/commands/setup_output.h"
#include "press/encode/encode.h"

#include <cstdint>
#include <functional>
#include <optional>

struct RecordResult {
    uint32_t packedSize;
    uint16_t method;
};

// What was read of a file while it was compressed, and how many bytes the compressed data took.
struct RecordData {
    uint64_t size = 0;
    uint16_t crc = CRC_INIT;
    uint64_t packed = 0;
    bool Smaller() const { return packed < size; }
};

// Records of up to this many bytes take the loader's window as their history. The window reaches
// into a record's first 8 KB only, so a longer record gains little from it, and by not reaching
// back it still decodes on its own, beside the others.
constexpr uint32_t CARRIED_RECORD_MAX = 32768;

// The file through the encoder and its check blocks into out. window: the loader's window before
// the record, or none when records do not carry it; with it, after receives the window brought
// past the record as a compressed one. progress may be none.
RecordData CompressRecord(const Input& input, PressLevel level, const LoaderWindow* window,
                          LoaderWindow* after, ByteSink& out, Progress* progress);

// Writes input's record at the sink's offset. level: none to store the file as it is. window:
// the loader's window before the record, then brought past it; none when records take no
// history. Throws CliError when the file changes while it is read or the setup would reach
// 2 GiB.
RecordResult WriteRecord(const Input& input, std::optional<PressLevel> level, LoaderWindow* window,
                         OutputSink& sink, Progress* progress);

// Writes input's record at the sink's offset from a compression made elsewhere (read): its
// bytes come from putData when they are smaller than the file, else the file is stored, read
// again and checked against read. Throws as WriteRecord does.
RecordResult PlaceRecord(const Input& input, const RecordData& read,
                         const std::function<void(ByteSink&)>& putData, OutputSink& sink);

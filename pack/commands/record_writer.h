// One record of a setup: its header and its data, compressed by the press encoder or stored
// when that is not smaller, with the data CRC of the bytes as they were read.
#pragma once

#include "pack/base/progress.h"
#include "pack/commands/create_inputs.h"
#include "pack/commands/setup_output.h"
#include "press/encode/encode.h"

#include <cstdint>
#include <optional>

struct RecordResult {
    uint32_t packedSize;
    uint16_t method;
};

// Writes input's record at the sink's offset. level: nothing to store the file as it is.
// Throws CliError when the file changes while it is read or the setup would reach 2 GiB.
RecordResult WriteRecord(const Input& input, std::optional<PressLevel> level, OutputSink& sink,
                         Progress& progress);

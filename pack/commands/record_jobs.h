// create's records, several compressed at once: each job takes the next record with the window
// that the loader will have before it as history (or none, for records that decode alone), and
// the records go into the setup in order, byte for byte as one job would write them.
#pragma once

#include "pack/base/progress.h"
#include "pack/commands/create_inputs.h"
#include "pack/commands/record_writer.h"
#include "pack/commands/setup_output.h"
#include "press/encode/encode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RecordsWritten {
    uint64_t totalPacked = 0;
    uint32_t compressed = 0;
};

struct RecordJobs {
    std::optional<PressLevel> level; // none: every record stored
    bool carried = true;             // records take the loader's window as history
    unsigned jobs = 1;
    // The setup's path: a job's data too large to hold waits for its turn in a file beside it.
    std::string spillBeside;
};

// Writes every input's record at the sink's offset, in order.
RecordsWritten WriteRecords(const std::vector<Input>& inputs, const RecordJobs& how,
                            OutputSink& sink, Progress& progress);

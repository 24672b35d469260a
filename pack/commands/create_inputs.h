// Which files create makes records of, under which names and in which order (the engine first,
// then the splash, then the files as given), each checked before anything is written.
#pragma once

#include "pack/commands/record_time.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A record to write: its file, the name it is stored under, and what the file was when checked.
struct Input {
    std::string path;
    std::string name;
    uint32_t size;
    uint32_t fileTime;
};

// The names the inputs are stored under, in order, and the sum of their sizes.
std::vector<std::string> NamesOf(const std::vector<Input>& inputs);
uint64_t TotalSize(const std::vector<Input>& inputs);

// FILE=NAME split at the last '=', so that a path holding '=' can still be given a name; a
// plain FILE is named after its last path component.
std::pair<std::string, std::string> SplitFileArgument(const std::string& argument);

// Every record's file and name, in the setup's order: the engine (when given), the splash (when
// given), then the FILE or FILE=NAME arguments.
std::vector<std::pair<std::string, std::string>>
RecordSources(const std::string& engine, const std::string& splash,
              const std::vector<std::string>& files);

// Each source as a record: a regular file under 2 GiB, all of them together within what the
// loader's free-space check can pass, under names that the loader takes. Throws CliError.
std::vector<Input> GatherInputs(const std::vector<std::pair<std::string, std::string>>& sources,
                                const RecordTimes& times);

// create: the loader's bytes with the file-count slot patched, then one record per file in the
// order given, each compressed by the press encoder or stored when that is not smaller.
#pragma once

#include "pack/commands/record_time.h"
#include "pack/commands/setup_resources.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

enum class PackLevel { Store, Fast, Normal, Best };

struct CreateOptions {
    std::string output;
    std::string loader;
    PackLevel level = PackLevel::Normal;
    bool noCount = false;
    bool quiet = false;
    bool strict = false;            // every warning refuses the setup
    std::string engine;             // stored first as "w32.exe" when given
    std::string splash;             // stored next as "flash.bmp" when given
    std::vector<std::string> files; // FILE or FILE=NAME
    ResourceOptions resources;      // --icon, --manifest, --version-info
    RecordTimes times;              // --mtime, SOURCE_DATE_EPOCH
};

// Writes the setup executable; the exit status of the command.
int RunCreate(const CreateOptions& options);

// FILE=NAME split at the last '=', so that a path holding '=' can still be given a name; a
// plain FILE is named after its last path component.
std::pair<std::string, std::string> SplitFileArgument(const std::string& argument);

// Every record's file and name, in the setup's order: the engine, the splash, then the files.
std::vector<std::pair<std::string, std::string>> RecordSources(const CreateOptions& options);

// The MS-DOS time (low 16 bits) and date (high 16 bits) of a moment in local time, held to the
// range that the format can show (1980 to 2107).
uint32_t DosDateTime(std::time_t moment);
